// Resource and control ids of Dexmo's dialogs, strings and bitmaps.
#pragma once

namespace dexmo {

// Dialogs.
inline constexpr int kIddAbout = 100;
inline constexpr int kIddProgress = 129;
inline constexpr int kIddMessage = 136;
inline constexpr int kIddMain = 102;

// Bitmaps and the program icon.
inline constexpr int kIdiMain = 128;
inline constexpr int kIdbButton = 130;        // every skinned push button; magenta is transparent
inline constexpr int kIdbDialogBack = 132;    // message and About dialogs
inline constexpr int kIdbProgressBack = 133;  // progress dialog
inline constexpr int kIdbMainBack = 136;      // main dialog
inline constexpr int kIdbClose = 137;         // the skin's close button; black is transparent
inline constexpr int kIdbCloseHover = 138;

// Controls of the secondary dialogs.
inline constexpr int kIdcProgressTitle = 1001;  // progress dialog: the title line
inline constexpr int kIdcText = 1002;           // message text; About: version line
inline constexpr int kIdcProgressBar = 1004;
inline constexpr int kIdcDescription = 1005;  // About: description
inline constexpr int kIdcTitle = 1017;        // message and About: title

// Controls of the main dialog.
inline constexpr int kIdcSourceEdit = 1000;
inline constexpr int kIdcSourceHint = 1002;
inline constexpr int kIdcBrowseSource = 1003;
inline constexpr int kIdcSourceHeading = 1005;
inline constexpr int kIdcTargetLabel = 1006;
inline constexpr int kIdcBrowseFolder = 1007;
inline constexpr int kIdcNameEdit = 1008;
inline constexpr int kIdcAbout = 1009;
inline constexpr int kIdcFolderHint = 1010;
inline constexpr int kIdcConvert = 1011;
inline constexpr int kIdcSaveHeading = 1012;
inline constexpr int kIdcClose = 1013;
inline constexpr int kIdcFolderEdit = 1014;
inline constexpr int kIdcNameLabel = 1015;
inline constexpr int kIdcFolderLabel = 1016;
inline constexpr int kIdcQualityLabel = 1017;
inline constexpr int kIdcQualityList = 1018;
inline constexpr int kIdcPlateroll = 1019;

// Strings of the main dialog.
inline constexpr int kIdsAboutItem = 101;
inline constexpr int kIdsNoInstallInfo = 104;
inline constexpr int kIdsComplete = 115;
inline constexpr int kIdsTitle = 117;
inline constexpr int kIdsNot96Dpi = 121;
inline constexpr int kIdsPlaterollTip = 122;

// Strings: the conversion's messages and progress texts.
inline constexpr int kIdsSelectSource = 105;
inline constexpr int kIdsFileNotFound = 106;
inline constexpr int kIdsNoProgram = 108;
inline constexpr int kIdsPreparing = 111;
inline constexpr int kIdsAnalyzing = 112;
inline constexpr int kIdsWriting = 113;
inline constexpr int kIdsConvertFailed = 114;
inline constexpr int kIdsCannotPrint = 116;
inline constexpr int kIdsInformation = 118;
inline constexpr int kIdsError = 119;
inline constexpr int kIdsInvalidImage = 120;
inline constexpr int kIdsPathUnusable = 123;  // a path that cannot be used, with the path
inline constexpr int kIdsMergeKept = 124;     // an appended job that was not merged, with its path

}  // namespace dexmo
