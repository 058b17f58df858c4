// Resource and control ids of Folioweld's dialogs, strings and bitmaps.
#pragma once

namespace folioweld {

// Dialogs.
inline constexpr int kIddAbout = 100;
inline constexpr int kIddMain = 102;
inline constexpr int kIddMessage = 136;
inline constexpr int kIddResolution = 141;

// Bitmaps and the program icon.
inline constexpr int kIdiMain = 128;
inline constexpr int kIdbMainBack = 129;     // main dialog
inline constexpr int kIdbMessageBack = 131;  // message dialog
inline constexpr int kIdbButton = 132;       // every skinned push button; magenta is transparent
inline constexpr int kIdbClose = 133;        // the skin's close button; black is transparent
inline constexpr int kIdbCloseHover = 134;
inline constexpr int kIdbStateIcons = 137;      // four 16 x 15 row-state icons; white is the mask
inline constexpr int kIdbResolutionBack = 146;  // width dialog

// Strings.
inline constexpr int kIdsAboutMenu = 101;
inline constexpr int kIdsTitle = 102;
inline constexpr int kIdsNoImages = 103;
inline constexpr int kIdsAlert = 104;
inline constexpr int kIdsComplete = 105;
inline constexpr int kIdsNoMemory = 106;
inline constexpr int kIdsInvalidFile = 107;
inline constexpr int kIdsBadName = 108;
inline constexpr int kIdsConvertFailed = 109;   // nothing was written
inline constexpr int kIdsConvertPartial = 110;  // the run stopped before the list's end
inline constexpr int kIdsCannotSave = 111;      // the save folder, with its path

// Main dialog controls.
inline constexpr int kIdcPictureList = 1000;
inline constexpr int kIdcQuality = 1001;
inline constexpr int kIdcListHint = 1002;
inline constexpr int kIdcRightFirst = 1003;
inline constexpr int kIdcBothSides = 1004;  // hidden, without effect
inline constexpr int kIdcPicturesHeading = 1005;
inline constexpr int kIdcBrowse = 1007;
inline constexpr int kIdcName = 1008;
inline constexpr int kIdcAdd = 1009;
inline constexpr int kIdcFolderHint = 1010;
inline constexpr int kIdcConvert = 1011;
inline constexpr int kIdcSaveHeading = 1012;
inline constexpr int kIdcClose = 1013;
inline constexpr int kIdcSaveFolder = 1014;
inline constexpr int kIdcNameLabel = 1015;
inline constexpr int kIdcFolderLabel = 1016;
inline constexpr int kIdcDelete = 1017;
inline constexpr int kIdcDeleteAll = 1018;
inline constexpr int kIdcUp = 1019;
inline constexpr int kIdcDown = 1020;
inline constexpr int kIdcQualityLabel = 1021;
inline constexpr int kIdcResolution = 1022;

// Message dialog controls.
inline constexpr int kIdcMessageText = 1002;
inline constexpr int kIdcMessageTitle = 1017;

// Width dialog controls.
inline constexpr int kIdcWidthEdit = 1009;
inline constexpr int kIdcWidthPrompt = 1010;
inline constexpr int kIdcWidthUnit = 1011;
inline constexpr int kIdcWidthRange = 1013;
inline constexpr int kIdcWidthLabel = 1014;

}  // namespace folioweld
