// Panels and control numbers of the panel file KORVANTScopeV301.ui. Each control carries its
// number as the property ctrlId and each panel its resource id as resourceId; a unit test
// checks that this header and the panel file agree.
#pragma once

// The numbers below hold only for this panel file. They are plain ints, so the compiler accepts a
// wrong one, and a number changed on one side alone would address another control or none.
constexpr const char* PANEL_FILE = "KORVANTScopeV301.ui";

// ---- resource ids -------------------------------------------------------------------------
constexpr int CALIB = 1;
// These ids identify panels within the file, while the control calls take run-time handles such as
// pHandle or pPara1.
constexpr int PANEL = 2;
constexpr int PARA1 = 3;
constexpr int PARA2 = 4;
constexpr int DATA = 5;

// ---- PANEL: main window -------------------------------------------------------------------
constexpr int PANEL_DropDCom = 2;
constexpr int PANEL_BTNGet = 3; // the third button the loops lock
constexpr int PANEL_BTNSend = 4;
constexpr int PANEL_ButtonTeach = 5;
constexpr int PANEL_ButtonReset = 6;
constexpr int PANEL_RBTFile = 7;
constexpr int PANEL_RBTEeprom = 8;
constexpr int PANEL_CTRLAnalogOutput = 9;
constexpr int PANEL_NEDITSetpoint = 10;
constexpr int PANEL_RBTRam = 11;
constexpr int PANEL_BTNRun = 12;
constexpr int PANEL_BTNStop = 13;
constexpr int PANEL_BTNVideo = 14;
constexpr int PANEL_NUMValue = 15;
constexpr int PANEL_NUMValueMicrometre = 16;
constexpr int PANEL_NUMValue2 = 17;
constexpr int PANEL_NUMAnalogMin = 18;
constexpr int PANEL_NUMAnalogMax = 19;
constexpr int PANEL_NUMTolerance = 20;
constexpr int PANEL_NUMLeftEdge = 21;
constexpr int PANEL_NUMRightEdge = 22;
constexpr int PANEL_DECOHeader = 23;
constexpr int PANEL_NEDITEdgeRight = 24;
constexpr int PANEL_NEDITEdgeLeft = 25;
constexpr int PANEL_TEXTStatus = 26;
constexpr int PANEL_GRAPHVideo = 27;
constexpr int PANEL_GRAPHEdges = 28;
constexpr int PANEL_PICTURELogo = 29;
constexpr int PANEL_SWITCHStripZoom = 30;
constexpr int PANEL_STRIPRaw = 33;
constexpr int PANEL_TOGGBTN_Calib = 34;
constexpr int PANEL_TOGGBTN_Para2 = 35;
constexpr int PANEL_TOGGBTN_Para1 = 36;
constexpr int PANEL_TOGGBTN_Data = 37;
constexpr int PANEL_BTNCompare = 38; // beside Send and Get: the panels against the target
constexpr int PANEL_BTNSearch = 40;  // finds the sensor on the listed ports
constexpr int PANEL_TEXTUnsent = 60; // "3 changes not sent", beside the transfer group's title

// The latched alarm, hidden while none is raised, and its acknowledgement.
constexpr int PANEL_TEXTAlarm = 41;
constexpr int PANEL_BTNAlarmAck = 42;

// ---- PARA1: parameter page 1 --------------------------------------------------------------
constexpr int PARA1_NEDITTolerance = 2;
// Modes above 7 are set back to 0 before the record is shown; PARA1_DROPEvalMode is treated alike
// above 3.
constexpr int PARA1_DROPAnalogMode = 4;
constexpr int PARA1_DROPEvalMode = 5;
constexpr int PARA1_SWITCHSetting11 = 14;
constexpr int PARA1_SWITCHSetting2 = 15;
constexpr int PARA1_NEDITSetting8 = 16;
constexpr int PARA1_DROPSetting9 = 17;
constexpr int PARA1_DROPhardware = 18;

// ---- PARA2: parameter page 2 --------------------------------------------------------------
constexpr int PARA2_SWITCHThresholdSource = 2;
constexpr int PARA2_SWITCHVideoGain = 3;
constexpr int PARA2_CBTNAutoTrackThreshold = 7;
constexpr int PARA2_CBTNAutoPower = 8;
// SetPanelValues writes only values from 10 to 950 here, because ApplyRecordLimits runs first.
constexpr int PARA2_SLIDEVideoThreshold = 10;
constexpr int PARA2_NEDITLaserPower = 11;
constexpr int PARA2_CBTNSaveThreshold = 12;
constexpr int PARA2_CBTNGetThreshold = 13;
constexpr int PARA2_BTNExitAutoTrack = 14;

// ---- CALIB: calibration page --------------------------------------------------------------
constexpr int CALIB_CheckStep1 = 2;
constexpr int CALIB_NEDITSizeObject1 = 8;
constexpr int CALIB_NUMValueObject1 = 9;
constexpr int CALIB_NUMFitOffset = 11;
constexpr int CALIB_ButtonSaveCalValues = 12;
constexpr int CALIB_ButtonAcceptObject1 = 13;
constexpr int CALIB_NUMFitSlope = 14;
// Offset in panel form: the record's 30010 appears as 10. CALIB_NUMFitOffset and CALIB_NUMFitSlope
// are separate controls that GetPanelValues does not read.
constexpr int CALIB_NEDITCalOffset = 15;
constexpr int CALIB_CheckStep2 = 16;
constexpr int CALIB_ButtonAcceptObject2 = 17;
// Slope in panel form: the record's 1536 appears as 1.5 with scale 1024 and as 3 with scale 512.
constexpr int CALIB_NEDITCalSlope = 19;
constexpr int CALIB_ButtonDoFit = 20;
constexpr int CALIB_NEDITSizeObject2 = 21;
constexpr int CALIB_NUMValueObject2 = 22;
constexpr int CALIB_DiscardCalibration = 23;

// ---- DATA: statistics, logging and recording ---------------------------------------------
constexpr int DATA_NEDITWindow = 2;
constexpr int DATA_BTNStatReset = 3;
constexpr int DATA_TEXTWinCount = 4;
constexpr int DATA_TEXTWinMean = 5;
constexpr int DATA_TEXTWinMeanUm = 6;
constexpr int DATA_TEXTWinSd = 7;
constexpr int DATA_TEXTWinSdUm = 8;
constexpr int DATA_TEXTWinMin = 9;
constexpr int DATA_TEXTWinMinUm = 10;
constexpr int DATA_TEXTWinMax = 11;
constexpr int DATA_TEXTWinMaxUm = 12;
constexpr int DATA_TEXTWinRange = 13;
constexpr int DATA_TEXTWinRangeUm = 14;
constexpr int DATA_TEXTWinCp = 15;
constexpr int DATA_TEXTWinCpk = 16;
constexpr int DATA_TEXTWinOut = 17;
constexpr int DATA_TEXTRunCount = 18;
constexpr int DATA_TEXTRunMean = 19;
constexpr int DATA_TEXTRunMeanUm = 20;
constexpr int DATA_TEXTRunSd = 21;
constexpr int DATA_TEXTRunSdUm = 22;
constexpr int DATA_TEXTRunMin = 23;
constexpr int DATA_TEXTRunMinUm = 24;
constexpr int DATA_TEXTRunMax = 25;
constexpr int DATA_TEXTRunMaxUm = 26;
constexpr int DATA_TEXTRunRange = 27;
constexpr int DATA_TEXTRunRangeUm = 28;
constexpr int DATA_TEXTRunCp = 29;
constexpr int DATA_TEXTRunCpk = 30;
constexpr int DATA_TEXTRunOut = 31;
constexpr int DATA_GRAPHHistogram = 32;
constexpr int DATA_BTNLogStart = 33;
constexpr int DATA_BTNLogStop = 34;
constexpr int DATA_TEXTLogFile = 35;
constexpr int DATA_BTNSaveVideoLine = 36;
constexpr int DATA_BTNRecStart = 37;
constexpr int DATA_BTNRecStop = 38;
constexpr int DATA_TEXTRecFile = 39;
// Pp and Ppk from the overall deviation; Cp and Cpk above from the moving range.
constexpr int DATA_TEXTWinPp = 40;
constexpr int DATA_TEXTWinPpk = 41;
constexpr int DATA_TEXTRunPp = 42;
constexpr int DATA_TEXTRunPpk = 43;
constexpr int DATA_DROPDataView = 44; // which group the upper part shows
constexpr int DATA_GRAPHControlChart = 45;
constexpr int DATA_GRAPHMovingRange = 46;
constexpr int DATA_TEXTCL = 47;
constexpr int DATA_TEXTUCL = 48;
constexpr int DATA_TEXTLCL = 49;
constexpr int DATA_TEXTMRBar = 50;
constexpr int DATA_TEXTMRUCL = 51;
constexpr int DATA_BTNFreezeLimits = 52;
constexpr int DATA_BTNReleaseLimits = 53;
constexpr int DATA_TEXTLimitsState = 54;
constexpr int DATA_CheckRule1 = 55; // rules 1..8 are 55..62
constexpr int DATA_CheckRule2 = 56;
constexpr int DATA_CheckRule3 = 57;
constexpr int DATA_CheckRule4 = 58;
constexpr int DATA_CheckRule5 = 59;
constexpr int DATA_CheckRule6 = 60;
constexpr int DATA_CheckRule7 = 61;
constexpr int DATA_CheckRule8 = 62;
constexpr int DATA_CheckAlarmOnRule = 63;
constexpr int DATA_CheckAlarmSound = 64;
constexpr int DATA_TEXTJournal = 65;
constexpr int DATA_TEXTJournalFile = 66;
constexpr int DATA_CheckPieces = 67;
constexpr int DATA_NEDITPieceFrames = 68;
constexpr int DATA_TEXTPieces = 69;
constexpr int DATA_CTRLStatistics = 70;
constexpr int DATA_CTRLControlChart = 71;
constexpr int DATA_CTRLRules = 72;
constexpr int DATA_CTRLJournal = 73;
