#pragma once
// Status numbers of Ovrix. Every operation returns a 16-bit status (0 is
// RET_OK) and leaves an error level 0 to 6 where it reports one; a
// transfer's block loop goes on only while the level stays below 3.
//
// 25000 to 25299 are link, modem and transfer errors; above 25300 an FTP
// library code (25300 minus the library's negative code); 100 to 110 come
// from the table-file library.
#include <cstdint>

namespace ovrix {

using Status = std::uint16_t;

inline constexpr Status RET_OK = 0;
inline constexpr Status kInterfaceInitError = 25004;  // the link could not be opened
inline constexpr Status EDV_PARNOTOK_E = 25051;       // a setting is out of range
inline constexpr Status kLineConnectionError = 25059;
inline constexpr Status kComWriteError = 25068;
inline constexpr Status kComReadError = 25069;
inline constexpr Status kModemDeviceError = 25072;
inline constexpr Status kDeviceLocked = 25084;
inline constexpr Status kNoCarrier = 25080;
inline constexpr Status kComSetupError = 25088;
inline constexpr Status kBlockNumberError = 25091;  // answer or block number not the expected one
inline constexpr Status kActionHandleError = 25092;
inline constexpr Status kAnswerLetterError = 25093;  // the same number as kActionIdError
inline constexpr Status kFollowUpError = 25094;
inline constexpr Status kAnswerTableError = 25095;  // the same number as kTableNameTooLong
inline constexpr Status kTooManyAttributes = 25096;
inline constexpr Status kAnswerScaleError = 25097;  // the same number as kScaleIdWrong
inline constexpr Status kScaleErrorLevel = 25098;
inline constexpr Status EDV_ATRTYP = 25099;
inline constexpr Status kNoFieldInBlock = 25100;
inline constexpr Status kActionIdError = 25093;
inline constexpr Status kTableNameTooLong = 25095;
inline constexpr Status kScaleIdWrong = 25097;
inline constexpr Status EDV_BLKLEN = 25101;
inline constexpr Status kNoAttributes = 25104;
inline constexpr Status kNotABlockField = 25105;  // also "nothing received" inside the layer
inline constexpr Status kProgramFlagError = 25118;
inline constexpr Status kBlockWhereTableName = 25119;
inline constexpr Status kPositionalWithoutPrefix = 25121;
inline constexpr Status kTelegramKindError = 25121;  // the same number: a refused telegram or letter
inline constexpr Status kParameterError = 25123;     // unknown or too long
inline constexpr Status kFileNameMissing = 25124;
inline constexpr Status EDV_NOINIT = 25127;  // no QTR_INIT folder
inline constexpr Status kBreakSignal = 25128;
inline constexpr Status kScaleProgramTooOld = 25129;
inline constexpr Status kTelegramLengthError = 25131;
inline constexpr Status kStatusFieldLetter = 25132;
inline constexpr Status kLockCreateError = 25133;
inline constexpr Status kTraceWriteError = 25134;  // also a failed write of a table file
inline constexpr Status kPositioningError = 25135;
inline constexpr Status kLogOpenError = 25136;
inline constexpr Status kErrorLogOpenError = 25137;
inline constexpr Status kNoJobFile = 25140;
inline constexpr Status kDataFileEmpty = 25149;
inline constexpr Status kMemoryDataFull = 25150;
inline constexpr Status kDeviceFileNotCreated = 25155;
inline constexpr Status kProgramInfoEmpty = 25156;
inline constexpr Status kDeviceFileReadError = 25158;
inline constexpr Status kDeviceFileEmpty = 25160;
inline constexpr Status kDeviceFileIncomplete = 25162;
inline constexpr Status kDefaultDeviceFileCreated = 25163;
inline constexpr Status kMarkerFileError = 25164;
inline constexpr Status kJobFileEmpty = 25165;
inline constexpr Status kSocketCreateError = 25210;
inline constexpr Status kHostNotFound = 25211;
inline constexpr Status kNoConnection = 25212;
inline constexpr Status kComOpenError = 25213;
inline constexpr Status kSocketCloseError = 25214;
inline constexpr Status kFtpChannelError = 25253;
inline constexpr Status kFtpErrorBase = 25300;

// Error levels.
inline constexpr std::uint16_t kLevelOk = 0;
inline constexpr std::uint16_t kLevelAbort = 6;

}  // namespace ovrix
