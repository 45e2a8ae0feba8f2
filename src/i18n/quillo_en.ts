<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ja_JP">
<context>
    <name>Engine</name>
    <message>
        <source>AVIの初期化に失敗しました。</source>
        <translation>The AVI file could not be set up.</translation>
    </message>
    <message>
        <source>メモリサーバーが終了したため、キャプチャを停止しました。</source>
        <translation>The memory server ended, so capture was stopped.</translation>
    </message>
    <message>
        <source>フレームの書き込みに失敗しました。</source>
        <translation>A frame could not be written.</translation>
    </message>
    <message>
        <source>待機状態がキャンセルされました。</source>
        <translation>Waiting was cancelled.</translation>
    </message>
    <message>
        <source>キャプチャがキャンセルされました。</source>
        <translation>Capture was cancelled.</translation>
    </message>
    <message>
        <source>Wayland のセッションで X11 からキャプチャしています。Wayland のウィンドウは見えず、画面は黒く録画されます。ポータル（quillo-cli record --backend portal、またはウィンドウの「キャプチャ方式」）を使ってください。</source>
        <translation>Capturing through X11 in a Wayland session: Wayland windows cannot be seen and the screen is recorded black. Use the portal (quillo-cli record --backend portal, or “Capture method” in the window).</translation>
    </message>
    <message>
        <source>録画の最初のフレームがすべて黒です。この画面は X11 からは見えません。ポータル（quillo-cli record --backend portal、またはウィンドウの「キャプチャ方式」）で録画してください。</source>
        <translation>The first frame of the recording is all black: this screen cannot be seen through X11. Record through the portal (quillo-cli record --backend portal, or “Capture method” in the window).</translation>
    </message>
    <message>
        <source>画面の共有が終了しました。ここからは最後の画面のまま録画されます。</source>
        <translation>Screen sharing ended. From here on the last picture is recorded.</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>MemoryServer</name>
    <message>
        <source>%1が見つかりません。</source>
        <translation>%1 was not found.</translation>
    </message>
    <message>
        <source>メモリサーバーを起動できませんでした（%1）。</source>
        <translation>The memory server could not be started (%1).</translation>
    </message>
    <message>
        <source>メモリサーバーが終了しました（%1: %2）。</source>
        <translation>The memory server ended (%1: %2).</translation>
    </message>
</context>
<context>
    <name>Setting</name>
    <message>
        <source>なし</source>
        <translation>None</translation>
    </message>
</context>
<context>
    <name>Sound</name>
    <message>
        <source>音声の録音に失敗しました（%1）。</source>
        <translation>Sound recording failed (%1).</translation>
    </message>
    <message>
        <source>音声の録音がキャプチャの終了前に止まりました（音声デバイスまたはサウンドサーバーが応答しません）。</source>
        <translation>Sound recording stopped before capture ended (the sound device or the sound server does not answer).</translation>
    </message>
    <message>
        <source>録音された音声がないため、MP3ファイルを作成できませんでした。</source>
        <translation>No sound was recorded, so no MP3 file was made.</translation>
    </message>
    <message>
        <source>MP3への変換に失敗しました。</source>
        <translation>Conversion to MP3 failed.</translation>
    </message>
    <message>
        <source>番号 %1</source>
        <translation>number %1</translation>
    </message>
    <message>
        <source>「%1」</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>音声デバイス%1が見つかりません。設定で音声デバイスを選び直してください。</source>
        <translation>Sound device %1 was not found. Choose the sound device again in the settings.</translation>
    </message>
    <message>
        <source>音声の録音を開始できませんでした（%1）。</source>
        <translation>Sound recording could not start (%1).</translation>
    </message>
    <message>
        <source>音声ファイルを作成できませんでした（%1: %2）。</source>
        <translation>The sound file could not be created (%1: %2).</translation>
    </message>
    <message>
        <source>音声ファイル %1 を作成できませんでした（%2）。</source>
        <translation>The sound file %1 could not be created (%2).</translation>
    </message>
    <message>
        <source>%1 には %2 秒の音声があります。</source>
        <translation>%1 holds %2 s of sound.</translation>
    </message>
    <message>
        <source>%1 に %2 秒の音声が残っています。</source>
        <translation>%2 s of sound remain in %1.</translation>
    </message>
    <message>
        <source>録音された %1 秒の音声は %2 に残っています。</source>
        <translation>The %1 s of recorded sound remain in %2.</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>キャプチャの開始と停止</source>
        <translation>Start and stop capture</translation>
    </message>
    <message>
        <source>ビデオの圧縮</source>
        <translation>Video compression</translation>
    </message>
    <message>
        <source>圧縮プログラム：</source>
        <translation>Compressor:</translation>
    </message>
    <message>
        <source>既定</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>圧縮の品質：</source>
        <translation>Quality:</translation>
    </message>
    <message>
        <source>キーフレーム間隔</source>
        <translation>Key frame every</translation>
    </message>
    <message>
        <source>フレームごと</source>
        <translation>frames</translation>
    </message>
    <message>
        <source>データレート</source>
        <translation>Data rate</translation>
    </message>
    <message>
        <source>KB/秒</source>
        <translation>KB/s</translation>
    </message>
    <message>
        <source>フォルダが存在しません。</source>
        <translation>The folder does not exist.</translation>
    </message>
    <message>
        <source>設定ファイルを読み込めませんでした。</source>
        <translation>The settings file could not be read.</translation>
    </message>
    <message>
        <source>設定リスト：</source>
        <translation>Profile:</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>録画</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>映像入力</source>
        <translation>Video input</translation>
    </message>
    <message>
        <source>対象ウィンドウ</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>デスクトップ</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>アクティブウィンドウ</source>
        <translation>Active window</translation>
    </message>
    <message>
        <source>指定ウィンドウ</source>
        <translation>Chosen window</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>タイトル</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>実行ファイル</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>対象範囲</source>
        <translation>Window area</translation>
    </message>
    <message>
        <source>全体</source>
        <translation>All</translation>
    </message>
    <message>
        <source>クライアント</source>
        <translation>Client area</translation>
    </message>
    <message>
        <source>キャプチャ範囲</source>
        <translation>Capture region</translation>
    </message>
    <message>
        <source>指定</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>X：</source>
        <translation>X:</translation>
    </message>
    <message>
        <source>Y：</source>
        <translation>Y:</translation>
    </message>
    <message>
        <source>Width：</source>
        <translation>Width:</translation>
    </message>
    <message>
        <source>Height：</source>
        <translation>Height:</translation>
    </message>
    <message>
        <source>マウスカーソルを表示</source>
        <translation>Show the mouse pointer</translation>
    </message>
    <message>
        <source>映像出力</source>
        <translation>Video output</translation>
    </message>
    <message>
        <source>AVI出力</source>
        <translation>AVI output</translation>
    </message>
    <message>
        <source>上下反転する</source>
        <translation>Flip vertically</translation>
    </message>
    <message>
        <source>左右反転する</source>
        <translation>Flip horizontally</translation>
    </message>
    <message>
        <source>FPS：</source>
        <translation>FPS:</translation>
    </message>
    <message>
        <source>Color：</source>
        <translation>Colors:</translation>
    </message>
    <message>
        <source>出力範囲</source>
        <translation>Output region</translation>
    </message>
    <message>
        <source>自動調整</source>
        <translation>Fit automatically</translation>
    </message>
    <message>
        <source>出力ファイル：</source>
        <translation>Output file:</translation>
    </message>
    <message>
        <source>AVI  (*.avi);;すべてのファイル (*.*)</source>
        <translation>AVI (*.avi);;All files (*.*)</translation>
    </message>
    <message>
        <source>音声入出力</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>音声入力</source>
        <translation>Sound input</translation>
    </message>
    <message>
        <source>デバイス：</source>
        <translation>Device:</translation>
    </message>
    <message>
        <source>サンプリングレート：</source>
        <translation>Sample rate:</translation>
    </message>
    <message>
        <source>量子化ビット数：</source>
        <translation>Bits per sample:</translation>
    </message>
    <message>
        <source>チャンネル数：</source>
        <translation>Channels:</translation>
    </message>
    <message>
        <source>音声出力</source>
        <translation>Sound output</translation>
    </message>
    <message>
        <source>MP3設定</source>
        <translation>MP3 settings</translation>
    </message>
    <message>
        <source>0 - 最高</source>
        <translation>0 - highest</translation>
    </message>
    <message>
        <source>5 - 普通</source>
        <translation>5 - normal</translation>
    </message>
    <message>
        <source>9 - 最低</source>
        <translation>9 - lowest</translation>
    </message>
    <message>
        <source>ビットレート：</source>
        <translation>Bitrate:</translation>
    </message>
    <message>
        <source>クォリティ：</source>
        <translation>Quality:</translation>
    </message>
    <message>
        <source>OGG対応予定</source>
        <translation>OGG coming soon</translation>
    </message>
    <message>
        <source>録音する</source>
        <translation>Record sound</translation>
    </message>
    <message>
        <source>映像ファイルに音声を含める</source>
        <translation>Put the sound in the AVI file</translation>
    </message>
    <message>
        <source>出力ファイル</source>
        <translation>Output file</translation>
    </message>
    <message>
        <source>Wave (*.wav);;MP3 (*.mp3);;ogg (*.ogg);;すべてのファイル (*.*)</source>
        <translation>Wave (*.wav);;MP3 (*.mp3);;ogg (*.ogg);;All files (*.*)</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>優先度</source>
        <translation>Priority</translation>
    </message>
    <message>
        <source>キャプチャ優先度：</source>
        <translation>Capture priority:</translation>
    </message>
    <message>
        <source>エンコード優先度：</source>
        <translation>Encoding priority:</translation>
    </message>
    <message>
        <source>自動</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>ポータル（Wayland）</source>
        <translation>Portal (Wayland)</translation>
    </message>
    <message>
        <source>キャプチャ方式：</source>
        <translation>Capture method:</translation>
    </message>
    <message>
        <source>その他</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>ホットキー：</source>
        <translation>Hotkey:</translation>
    </message>
    <message>
        <source>＋</source>
        <translation>+</translation>
    </message>
    <message>
        <source>デスクトップトリミング有効</source>
        <translation>Trim to the desktop</translation>
    </message>
    <message>
        <source>（Wayland では X11 のウィンドウの上でだけ働きます）</source>
        <translation>(on Wayland only over X11 windows)</translation>
    </message>
    <message>
        <source>Wayland ではホットキーは X11 のウィンドウの上でだけ働きます。キャプチャの開始と停止はトレイアイコンのメニューからもできます。</source>
        <translation>On Wayland the hotkey works only while an X11 window has the focus. Capture can also be started and stopped from the tray icon&apos;s menu.</translation>
    </message>
    <message>
        <source>メモリ（x64専用）</source>
        <translation>Memory (x64 only)</translation>
    </message>
    <message>
        <source>メモリ拡張有効</source>
        <translation>Use extra memory</translation>
    </message>
    <message>
        <source>空きメモリの</source>
        <translation>Use</translation>
    </message>
    <message>
        <source>%を使用</source>
        <translation>% of free memory</translation>
    </message>
    <message>
        <source>まったり</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>キャプチャ中</source>
        <translation>Capturing</translation>
    </message>
    <message>
        <source>スレッド終了待ち</source>
        <translation>Finishing the recording</translation>
    </message>
    <message>
        <source>キャプチャ終了</source>
        <translation>Capture finished</translation>
    </message>
    <message>
        <source>ホットキーを登録できませんでした。他のものに変更してください。</source>
        <translation>The hotkey could not be registered. Please choose another one.</translation>
    </message>
    <message>
        <source>準備完了</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>最低%1分%2秒録画可能</source>
        <translation>At least %1 min %2 s of recording</translation>
    </message>
    <message>
        <source>録画を保存しています…</source>
        <translation>Saving the recording…</translation>
    </message>
    <message>
        <source>残り %1 Frame</source>
        <translation>%1 frames left</translation>
    </message>
    <message>
        <source>MP3に変換しています…</source>
        <translation>Converting to MP3…</translation>
    </message>
    <message>
        <source>ダブルクリックでキャンセル</source>
        <translation>Double-click to cancel</translation>
    </message>
    <message>
        <source>キャプチャ開始</source>
        <translation>Start capture</translation>
    </message>
    <message>
        <source>キャプチャ停止</source>
        <translation>Stop capture</translation>
    </message>
    <message>
        <source>（Wayland：ウィンドウは録画開始時にシステムの共有ダイアログで選びます）</source>
        <translation>(Wayland: choose the window in the system&apos;s sharing dialog when recording starts)</translation>
    </message>
    <message>
        <source>**取得できませんでした**</source>
        <translation>**No title**</translation>
    </message>
</context>
</TS>
