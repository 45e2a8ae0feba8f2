// Streams of the audio pipeline: files opened by UTF-8 name with sharing modes, and memory.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "audio/au_classes.h"

namespace qc {
namespace {

// The largest number an exclusively created file's name carries.
constexpr uint32_t kTempNumberLimit = 16777214;

}  // namespace

// The size is the offset that a seek to soEnd returns. The earlier position is restored
// afterwards, so the caller's position is unchanged. TAuFileStream answers from fstat instead and
// needs no seeks.
int64_t TAuStream::Size() {
  int64_t pos = Position();
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

// A count of zero or less reads nothing and never throws. Otherwise a short read, such as reaching
// the end first, is an error here, while Read just returns what it got.
void TAuStream::ReadBuffer(void* buffer, int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EAuException("Stream read error");
}

void TAuStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EAuException("Stream write error");
}

// ---------------------------------------------------------------------------------------------

TAuFileStream::TAuFileStream(const std::string& fileName, uint16_t mode) : Name(fileName) {
  // The open, lock, fstat and truncate steps run in order. Any failure closes the descriptor and
  // sets Fd to -1, so one throw below covers them all.
  if (mode == fmCreate) {
    // Lock before truncating, so a file another stream of ours holds is left untouched.
    // Never through a link: a link planted at the name must not redirect our data.
    Fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    // st is used only for its size, so truncating a file that is already empty is skipped.
    struct stat st {};
    if (Fd >= 0 && (::flock(Fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(Fd, &st) != 0 ||
                    (st.st_size > 0 && ::ftruncate(Fd, 0) != 0))) {
      ::close(Fd);
      Fd = -1;
    }
    if (Fd < 0) throw EAuException("Cannot create file " + fileName);
    return;
  }
  // The low two bits choose access: 0 is read-only, 1 is write-only, and 2 or 3 is read-write.
  int flags = O_CLOEXEC;
  switch (mode & 3) {
    case 0:
      flags |= O_RDONLY;
      break;
    case 1:
      flags |= O_WRONLY;
      break;
    default:
      flags |= O_RDWR;
      break;
  }
  Fd = ::open(fileName.c_str(), flags);
  if (Fd >= 0) {
    struct stat st {};
    // A directory can be opened read-only, so it is refused here and fails like a file that cannot
    // be opened.
    if (::fstat(Fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(Fd);
      Fd = -1;
    }
  }
  if (Fd >= 0) {
    // Bits 4 to 7 choose sharing: 0 or 1 take an exclusive lock, 2 a shared one, and anything
    // higher takes no lock. LOCK_NB makes a file locked elsewhere fail at once instead of waiting.
    // For example, mode 0x20 gives share 2, so read-only access with LOCK_SH.
    int share = (mode >> 4) & 0xF;
    int lock = 0;
    if (share <= 1)
      lock = LOCK_EX;
    else if (share == 2)
      lock = LOCK_SH;
    if (lock != 0 && ::flock(Fd, lock | LOCK_NB) != 0) {
      ::close(Fd);
      Fd = -1;
    }
  }
  if (Fd < 0) throw EAuException("Cannot open file " + fileName);
}

// Takes ownership of a descriptor that is already open; the destructor closes it.
TAuFileStream::TAuFileStream(int ownedFd, const std::string& fileName)
    : Fd(ownedFd), Name(fileName) {}

std::unique_ptr<TAuFileStream> TAuFileStream::CreateExclusive(const std::string& folder,
                                                              const std::string& prefix,
                                                              const std::string& suffix,
                                                              unsigned mode) {
  // Each name carries a random number from 0 to kTempNumberLimit. O_EXCL makes open fail with
  // EEXIST when the name exists, and then another number is tried, at most 100 times. Any other
  // error returns null at once. Folder is joined by plain concatenation, so "/tmp/", "au" and
  // ".wav" give names like "/tmp/au4711.wav".
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<uint32_t> number(0, kTempNumberLimit);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + prefix + std::to_string(number(random)) + suffix;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return std::make_unique<TAuFileStream>(fd, name);
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

// lstat does not follow a link, so the result is true only when Name is a regular file with the
// same device and inode as the open descriptor.
bool TAuFileStream::NameIsThisFile() const {
  struct stat mine {
  }, named{};
  if (::fstat(Fd, &mine) != 0 || ::lstat(Name.c_str(), &named) != 0) return false;
  return S_ISREG(named.st_mode) && mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool TAuFileStream::RenameTo(const std::string& newName) {
  // The rename happens only when that check holds. errno is set to ENOENT so the caller has a
  // reason, as with a failing rename.
  if (!NameIsThisFile()) {
    errno = ENOENT;
    return false;
  }
  if (::rename(Name.c_str(), newName.c_str()) != 0) return false;
  Name = newName;
  return true;
}

void TAuFileStream::RemoveName() {
  if (NameIsThisFile()) ::unlink(Name.c_str());
}

TAuFileStream::~TAuFileStream() {
  if (Fd >= 0) ::close(Fd);
}

// read may return fewer bytes than asked, so the loop continues until count bytes arrive, the file
// ends (0) or an error occurs. EINTR retries the read.
int64_t TAuFileStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::read(Fd, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EAuException("Cannot read file " + Name + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Unlike Read, an error ends the loop quietly and the bytes written so far are returned;
// WriteBuffer turns the shortfall into an exception.
int64_t TAuFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(Fd, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

void TAuFileStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count <= 0) return;
  // errno is cleared first, so a short write with no error (write returning 0) can be told apart
  // and reported as ENOSPC.
  errno = 0;
  if (Write(buffer, count) != count) {
    int err = errno != 0 ? errno : ENOSPC;
    throw EAuException("Cannot write file " + Name + ": " + std::strerror(err));
  }
}

// Returns the new offset from the start of the file, which TAuStream::Size relies on.
int64_t TAuFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
               : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                  : SEEK_END;
  off_t pos = ::lseek(Fd, static_cast<off_t>(offset), whence);
  if (pos < 0) throw EAuException("Cannot seek in file " + Name);
  return pos;
}

int64_t TAuFileStream::Size() {
  struct stat st {};
  if (::fstat(Fd, &st) != 0) throw EAuException("Cannot read file " + Name);
  return st.st_size;
}

// ftruncate zero-fills when the file grows. A position past the new end is pulled back to it.
void TAuFileStream::SetSize(int64_t newSize) {
  if (::ftruncate(Fd, static_cast<off_t>(newSize)) != 0)
    throw EAuException("Cannot write file " + Name + ": " + std::strerror(errno));
  if (Position() > newSize) SetPosition(newSize);
}

// ---------------------------------------------------------------------------------------------

int64_t TAuMemoryStream::Read(void* buffer, int64_t count) {
  // Pos may lie past the end after a seek, and then nothing is read. At most the bytes between Pos
  // and the end are copied.
  int64_t size = Size();
  if (count <= 0 || Pos >= size) return 0;
  int64_t n = std::min(count, size - Pos);
  std::memcpy(buffer, Data.data() + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

int64_t TAuMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // resize zero-fills any gap. For example, with size 10, Pos 16 and a write of 4 bytes, Data
  // becomes 20 bytes long, and bytes 10 to 15 are zero.
  if (Pos + count > Size()) Data.resize(static_cast<size_t>(Pos + count));
  std::memcpy(Data.data() + Pos, buffer, static_cast<size_t>(count));
  Pos += count;
  return count;
}

// Any non-negative position is accepted, even past the end. A negative one throws and leaves Pos
// unchanged.
int64_t TAuMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? Pos
                                                    : Size();
  int64_t pos = base + offset;
  if (pos < 0) throw EAuException("Stream seek error");
  Pos = pos;
  return Pos;
}

// A position past the new size is moved to that size.
void TAuMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EAuException("Stream size error");
  Data.resize(static_cast<size_t>(newSize));
  if (Pos > newSize) Pos = newSize;
}

}  // namespace qc
