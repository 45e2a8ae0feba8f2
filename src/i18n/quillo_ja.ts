<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>Cli</name>
    <message>
        <source>usage: quillo-cli codecs
</source>
        <translation>使い方: quillo-cli codecs
</translation>
    </message>
    <message>
        <source>usage: quillo-cli convert IN.wav OUT.mp3 [--bitrate 64|96|128|160|192] [--quality 0-9]
       quillo-cli convert IN.wav OUT.wav [--adpcm]
</source>
        <translation>使い方: quillo-cli convert 入力.wav 出力.mp3 [--bitrate 64|96|128|160|192] [--quality 0-9]
        quillo-cli convert 入力.wav 出力.wav [--adpcm]
</translation>
    </message>
    <message>
        <source>%1 holds no sound in a format this program reads</source>
        <translation>%1 には、このプログラムが読める形式の音声がありません</translation>
    </message>
    <message>
        <source>%1: a sample rate of %2 Hz is not sound this program converts (%3 to %4 Hz)</source>
        <translation>%1: サンプリングレート %2 Hz の音声は変換できません（%3〜%4 Hz）</translation>
    </message>
    <message>
        <source>Cannot create file %1: it is the input</source>
        <translation>ファイル %1 を作成できません: 入力ファイルです</translation>
    </message>
    <message>
        <source>Cannot create file %1: %2</source>
        <translation>ファイル %1 を作成できません: %2</translation>
    </message>
    <message>
        <source>usage: quillo-cli devices

Lists the sound capture devices: number, name. Number 0 is the sound server&apos;s default source.
</source>
        <translation>使い方: quillo-cli devices

録音デバイスを一覧表示します: 番号、名前。番号 0 はサウンドサーバーの既定の入力です。
</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>不明なオプション &apos;%1&apos;</translation>
    </message>
    <message>
        <source>no capture devices</source>
        <translation>録音デバイスがありません</translation>
    </message>
    <message>
        <source>usage: quillo-cli profiles [--setting FILE]

Prints the profiles of Setting.ini (or FILE) in the form saving them would write.
</source>
        <translation>使い方: quillo-cli profiles [--setting ファイル]

Setting.ini（または指定のファイル）のプロファイルを、保存したときに書かれる形で表示します。
</translation>
    </message>
    <message>
        <source>--setting needs a file name</source>
        <translation>--setting にはファイル名が必要です</translation>
    </message>
    <message>
        <source>no such file: %1</source>
        <translation>ファイルがありません: %1</translation>
    </message>
    <message>
        <source>no profiles (%1 does not exist)</source>
        <translation>プロファイルはありません（%1 がありません）</translation>
    </message>
    <message>
        <source>cannot read the profiles: %1</source>
        <translation>プロファイルを読み込めません: %1</translation>
    </message>
    <message>
        <source>warning: %1</source>
        <translation>警告: %1</translation>
    </message>
    <message>
        <source>the frame store is full; stopping capture</source>
        <translation>フレームの保存領域がいっぱいです。キャプチャを停止します</translation>
    </message>
    <message>
        <source>usage: quillo-cli record [-o FILE.avi] [--setting FILE] [--profile NAME] [--set KEY=VALUE]...
                         [--window ID] [--codec ID] [--seconds S] [--audio-output FILE]
                         [--backend x11|portal]
</source>
        <translation>使い方: quillo-cli record [-o ファイル.avi] [--setting ファイル] [--profile 名前] [--set キー=値]...
                          [--window ID] [--codec ID] [--seconds 秒] [--audio-output ファイル]
                          [--backend x11|portal]
</translation>
    </message>
    <message>
        <source>
Records until --seconds have passed or SIGINT, SIGTERM or SIGHUP arrives.
</source>
        <translation>
--seconds の秒数が過ぎるか、SIGINT、SIGTERM、SIGHUP を受け取るまで録画します。
</translation>
    </message>
    <message>
        <source>-o needs a file name</source>
        <translation>-o にはファイル名が必要です</translation>
    </message>
    <message>
        <source>--profile needs a name</source>
        <translation>--profile には名前が必要です</translation>
    </message>
    <message>
        <source>--set needs KEY=VALUE</source>
        <translation>--set には キー=値 が必要です</translation>
    </message>
    <message>
        <source>--window needs a window id (e.g. 0x1a00003)</source>
        <translation>--window にはウィンドウ ID が必要です（例: 0x1a00003）</translation>
    </message>
    <message>
        <source>--codec needs a codec id (see quillo-cli codecs)</source>
        <translation>--codec にはコーデック ID が必要です（quillo-cli codecs を参照）</translation>
    </message>
    <message>
        <source>--seconds needs a number</source>
        <translation>--seconds には数値が必要です</translation>
    </message>
    <message>
        <source>--seconds needs a positive number</source>
        <translation>--seconds には正の数値が必要です</translation>
    </message>
    <message>
        <source>--audio-output needs a file name</source>
        <translation>--audio-output にはファイル名が必要です</translation>
    </message>
    <message>
        <source>--backend needs x11 or portal</source>
        <translation>--backend には x11 か portal を指定してください</translation>
    </message>
    <message>
        <source>no profile named &apos;%1&apos; in %2</source>
        <translation>%2 に &apos;%1&apos; という名前のプロファイルはありません</translation>
    </message>
    <message>
        <source>--set &apos;%1&apos; is not KEY=VALUE</source>
        <translation>--set &apos;%1&apos; は キー=値 の形ではありません</translation>
    </message>
    <message>
        <source>bad --set &apos;%1&apos;: unknown key or value that does not convert</source>
        <translation>--set &apos;%1&apos; が不正です: 不明なキーか、変換できない値です</translation>
    </message>
    <message>
        <source>bad --set &apos;%1&apos;: %2 takes %3</source>
        <translation>--set &apos;%1&apos; が不正です: %2 に指定できるのは %3 です</translation>
    </message>
    <message>
        <source>unknown codec &apos;%1&apos; (see quillo-cli codecs)</source>
        <translation>不明なコーデック &apos;%1&apos;（quillo-cli codecs を参照）</translation>
    </message>
    <message>
        <source>the sound file&apos;s folder does not exist: %1</source>
        <translation>音声ファイルのフォルダがありません: %1</translation>
    </message>
    <message>
        <source>no X display: DISPLAY is not set</source>
        <translation>X ディスプレイがありません: DISPLAY が設定されていません</translation>
    </message>
    <message>
        <source>no window %1 on this display (see quillo-cli windows)</source>
        <translation>このディスプレイにウィンドウ %1 はありません（quillo-cli windows を参照）</translation>
    </message>
    <message>
        <source>no sound capture device; recording picture only</source>
        <translation>録音デバイスがありません。映像だけを録画します</translation>
    </message>
    <message>
        <source>the recording could not be prepared</source>
        <translation>録画を準備できませんでした</translation>
    </message>
    <message>
        <source>prepared %1, %2x%3 at %4 fps, store of %5 frames</source>
        <translation>%1 を準備しました: %2x%3、%4 fps、%5 フレーム分の保存領域</translation>
    </message>
    <message>
        <source>cannot start capture: %1</source>
        <translation>キャプチャを開始できません: %1</translation>
    </message>
    <message>
        <source>converting the sound: %1 %</source>
        <translation>音声を変換しています: %1 %</translation>
    </message>
    <message>
        <source>sound written to %1</source>
        <translation>音声を %1 に書き込みました</translation>
    </message>
    <message>
        <source>%1 frames written to %2</source>
        <translation>%1 フレームを %2 に書き込みました</translation>
    </message>
    <message>
        <source>usage: quillo-cli windows

Lists the visible windows: title, program, window id.
</source>
        <translation>使い方: quillo-cli windows

表示されているウィンドウを一覧表示します: タイトル、プログラム、ウィンドウ ID。
</translation>
    </message>
    <message>
        <source>record the screen or a window into an AVI file</source>
        <translation>画面またはウィンドウを AVI ファイルに録画する</translation>
    </message>
    <message>
        <source>load Setting.ini and print it in normal form</source>
        <translation>Setting.ini を読み込み、正規の形で表示する</translation>
    </message>
    <message>
        <source>list the video codecs</source>
        <translation>映像コーデックを一覧表示する</translation>
    </message>
    <message>
        <source>list the windows that can be recorded</source>
        <translation>録画できるウィンドウを一覧表示する</translation>
    </message>
    <message>
        <source>list the sound capture devices</source>
        <translation>録音デバイスを一覧表示する</translation>
    </message>
    <message>
        <source>convert a WAV file to MP3 or WAV</source>
        <translation>WAV ファイルを MP3 または WAV に変換する</translation>
    </message>
    <message>
        <source>usage: quillo-cli COMMAND [OPTIONS]

commands:
</source>
        <translation>使い方: quillo-cli コマンド [オプション]

コマンド:
</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos;</source>
        <translation>不明なコマンド &apos;%1&apos;</translation>
    </message>
    <message>
        <source>%1  captured %2  written %3  waiting %4  dropped %5  %6</source>
        <translation>%1  取得 %2  書込 %3  待機 %4  欠落 %5  %6</translation>
    </message>
    <message>
        <source>  sound %1 s  overruns %2</source>
        <translation>  音声 %1 秒  あふれ %2</translation>
    </message>
    <message>
        <source>sound padded with %1 s of silence</source>
        <translation>音声の %1 秒を無音で補いました</translation>
    </message>
    <message>
        <source>the sound server had not delivered sound up to the last frame in time</source>
        <translation>サウンドサーバーから最後のフレームまでの音声が時間内に届きませんでした</translation>
    </message>
    <message>
        <source>  padded %1 s</source>
        <translation>  無音補完 %1 秒</translation>
    </message>
</context>
</TS>
