#pragma once
// The cabinet writer and reader. The writer lays out cabinets itself (cab_format.h)
// with stored or MSZIP blocks (cab_mszip.h, over zlib): folders, cabinet
// sets whose files may run on from one cabinet into the next, reserves and
// the status events; it makes no LZX. The reader uses libmspack, which
// unpacks every compression the format knows and joins the cabinets of a
// set, and walks each cabinet's entries itself to raise its events.
// Failures are thrown as ESTCabinet, whose message is the text users see.
//
// Events answer true to go on; false asks for an abort, which ends the
// call with ESTCabinet "Client requested abort" (writer) or "FDI aborted"
// (reader).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "cabinet/cab_format.h"

namespace cabinet {

enum TSTCabCompressionType { cctNone, cctMsZip, cctLzx };

// Options are sets of these flags.
enum TSTCabAddFileOption : unsigned { cafoExecuteOnExtract = 1 };
enum TSTCabAddFilesOption : unsigned { cafsoRecurseSubdirs = 1 };
enum TSTCabExtractFilesOption : unsigned { cefsoProcessOnlyOneVolume = 1 };
enum TSTCabReaderOption : unsigned { croExecuteOnExtract = 1, croDontOverwriteReadOnlyFiles = 2 };
using TSTCabAddFileOptions = unsigned;
using TSTCabAddFilesOptions = unsigned;
using TSTCabExtractFilesOptions = unsigned;
using TSTCabReaderOptions = unsigned;

// The compression code of a cabinet folder: none 0, MSZIP 1, LZX its window
// level times 256 plus 3 (level 21 gives 5379); any other type 15.
int compressionCode(TSTCabCompressionType type, int lzxLevel);

// The error texts by the cabinet library's error code, while making
// (compressing) or while reading a cabinet.
std::string cabErrorText(bool compressing, int code);

class ESTCabinet : public std::runtime_error {
public:
    // A failure with the library's error code and the system's error number
    // (0 when the system reported none).
    ESTCabinet(bool compressing, int cabError, int winError = 0);
    // A failure without an error code: "FCI error" or "FDI error".
    explicit ESTCabinet(bool compressing);

    int CabError() const { return m_cabError; }
    int WinError() const { return m_winError; }
    bool ErrorPresent() const { return m_errorPresent; }
    bool IsCompressing() const { return m_isCompressing; }

private:
    int m_cabError = 0;
    int m_winError = 0;
    bool m_errorPresent = false;
    bool m_isCompressing = false;
};

// The message of a failure: the error text, " [0x", the code as four hex
// digits and "]"; with a system error number ".", CR LF, the system's text
// for it, " [0x", the number and "].".
std::string cabinetMessage(bool compressing, bool errorPresent, int cabError, int winError);

// The error codes this packer raises (those of the cabinet library).
namespace fci {
inline constexpr int kOpenSrc = 1, kReadSrc = 2, kAllocFail = 3, kBadCompression = 5, kCabFile = 6, kUserAbort = 7,
                     kFormatLimit = 9;
}
namespace fdi {
inline constexpr int kCabinetNotFound = 1, kNotACabinet = 2, kCorruptCabinet = 4, kAllocFail = 5, kBadCompression = 6,
                     kMdiFail = 7, kTargetFile = 8, kWrongCabinet = 10, kUserAbort = 11;
}

// The parameters of one cabinet of a set (the cabinet library's CCAB):
// what the writer hands to OnGetNextCabinet and OnFilePlaced.
struct TCCAB {
    std::uint32_t cb = 0;              // most bytes the cabinet may take
    std::uint32_t cbFolderThresh = 0;  // folder size after which the next file starts a new folder
    std::uint32_t cbReserveCFHeader = 0;
    std::uint32_t cbReserveCFFolder = 0;
    std::uint32_t cbReserveCFData = 0;
    int iCab = 0;   // number of the cabinet in its set, from 0
    int iDisk = 0;  // number of its disk, from 1
    std::uint16_t setID = 0;
    std::string szDisk;     // disk label, written into the neighbours' headers
    std::string szCab;      // file name
    std::string szCabPath;  // folder, with a trailing separator
};

class TSTCabWriter {
public:
    TSTCabWriter();
    ~TSTCabWriter();
    TSTCabWriter(const TSTCabWriter&) = delete;
    TSTCabWriter& operator=(const TSTCabWriter&) = delete;

    // Starts a set whose first cabinet is aFileName (taken in its full
    // form). OnGetNextCabinet sees the first cabinet's parameters and may
    // change them; when it aborts the writer stays closed. The cabinet's
    // folder is created and an old file of its name is deleted.
    void Open(const std::string& aFileName);
    // With aFlushCab the cabinet being filled is written (the last of its
    // set); the writer is closed either way.
    void Close(bool aFlushCab);
    // Adds the file aSrcFileName under the name aDstFileName (a leading
    // backslash is dropped); the name keeps its '\' separators.
    void AddFile(const std::string& aSrcFileName, const std::string& aDstFileName, TSTCabAddFileOptions anOptions = 0);
    // aSrcPath is a folder and a file mask ("data/*.csv"); every matching
    // file is added as aDstPath\name, with cafsoRecurseSubdirs also those of
    // every subfolder, under the subfolder's name.
    void AddFiles(const std::string& aSrcPath, const std::string& aDstPath, TSTCabAddFilesOptions anOptions = 0);
    // The next file starts a new cabinet of the set; both file counts
    // return to 0. The cabinet is written once the next file comes (or at
    // Close), so a set never names a next cabinet that holds nothing.
    void StartNewCabinet();
    // The next file starts a new folder; the folder file count returns to 0.
    void StartNewFolder();
    bool IsOpen() const;
    const std::string& FileName() const { return m_fileName; }

    // 0 means no limit (2147483647 bytes for the sizes).
    std::uint32_t CabinetSizeThreshold = 0;
    std::uint32_t CabinetFileCountThreshold = 0;
    std::uint32_t FolderSizeThreshold = 0;
    std::uint32_t FolderFileCountThreshold = 0;
    // Zero-filled room in each cabinet's header, folder entry and data
    // block, for whoever signs or marks cabinets afterwards.
    std::uint32_t ReservePerCabinetSize = 0;
    std::uint32_t ReservePerFolderSize = 0;
    std::uint32_t ReservePerDataSize = 0;
    std::uint16_t SetID = 0;
    // Every "*" is replaced by a number: the cabinet's number for names,
    // the disk's number for labels and paths. Empty takes the default:
    // "Disk*"; the first cabinet's name with "*" before its last "."; the
    // first cabinet's folder.
    std::string CabinetNameTemplate;
    std::string CabinetPathTemplate;
    std::string DiskLabelTemplate;

    TSTCabCompressionType CompressionType() const { return m_compressionType; }
    void SetCompressionType(TSTCabCompressionType t);
    int CompressionLzxLevel() const { return m_lzxLevel; }
    void SetCompressionLzxLevel(int level);
    int CabComp() const { return m_cabComp; }

    // Sees every source file before it is added; false skips it.
    std::function<bool(const std::string& srcFileName)> OnBeforeFileAdd;
    // Sees the parameters of the next cabinet (of the first one during
    // Open, with prevCabinetSize 0) and may change them.
    std::function<bool(TCCAB& ccab, std::uint32_t prevCabinetSize)> OnGetNextCabinet;
    // Each file entry of a cabinet once the cabinet is complete, before it
    // is written; continuation is true for the part of a file that began
    // in an earlier cabinet.
    std::function<bool(const TCCAB& ccab, const std::string& fileName, std::uint32_t size, bool continuation)>
        OnFilePlaced;
    // Each data block once compressed.
    std::function<bool(std::uint32_t compressedSize, std::uint32_t uncompressedSize)> OnFileStatus;
    // Every ninth block status from the second on.
    std::function<bool()> OnProgress;
    // The part of a folder that went into a cabinet: its bytes and the
    // folder's bytes so far.
    std::function<bool(std::uint32_t copied, std::uint32_t total)> OnFolderStatus;
    // A cabinet written: the size estimated when the next cabinet was asked
    // for (0 for the last one), its actual size, and a desired size the
    // handler may set (0 by default), which has no further effect here.
    std::function<bool(std::uint32_t prevEstimated, std::uint32_t actual, std::uint32_t& desired)> OnCabinetStatus;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_fileName;
    TSTCabCompressionType m_compressionType = cctLzx;
    int m_lzxLevel = 21;
    int m_cabComp = 0;
};

// The reader's notification numbers (the cabinet library's), for
// OnUnrecognizedNotify.
enum TSTCabNotification : int {
    fdintCABINET_INFO = 0,
    fdintPARTIAL_FILE = 1,
    fdintCOPY_FILE = 2,
    fdintCLOSE_FILE_INFO = 3,
    fdintNEXT_CABINET = 4,
    fdintENUMERATE = 5,  // a cabinet's entries are done
};

class TSTCabReader {
public:
    TSTCabReader();
    ~TSTCabReader();
    TSTCabReader(const TSTCabReader&) = delete;
    TSTCabReader& operator=(const TSTCabReader&) = delete;

    // Whether the file is a cabinet, with its header; an open failure throws.
    bool IsCabinet(const std::string& aFileName, CabInfo& aCabInfo);
    // Unpacks the cabinet into aDstPath (created when missing), then the
    // next cabinets of its set, each taken by the bare name its
    // predecessor gives, beside it; with cefsoProcessOnlyOneVolume only the
    // one cabinet (and, for a file that runs on, the cabinets that hold its
    // rest). No name leads out of aDstPath: a cabinet whose names would is
    // refused before any of its files is written. Nothing is ever run.
    void ExtractFiles(const std::string& aFileName, const std::string& aDstPath,
                      TSTCabExtractFilesOptions anOptions = 0);
    // Calls aCallback for each file entry of the cabinet, in order, until it
    // answers false (abort). Answers what IsCabinet answers.
    bool EnumFilesEntries(const std::string& aFileName,
                          const std::function<bool(const CabFileEntry& entry)>& aCallback);

    TSTCabReaderOptions Options = 0;

    // Each cabinet of a set as it is opened: the next cabinet's full name,
    // the next disk's name, the cabinet's folder, set ID and number.
    std::function<bool(const std::string& nextCabinet, const std::string& nextDisk, const std::string& cabinetPath,
                       int setId, int cabinetNumber)>
        OnCabinetInfo;
    // Each file before it is written, with its full destination, which the
    // handler may change (to a place below the destination folder) or
    // empty to skip the file.
    std::function<bool(const CabFileEntry& entry, std::string& destination)> OnCopyFile;
    // The rest of a file that began in an earlier cabinet, with where that
    // file went in this run (empty when it did not); it was written whole
    // then, so nothing more is written.
    std::function<bool(const CabFileEntry& entry, const std::string& destination)> OnCopyPartialFile;
    // A file written, with its date, time and attributes set; runFlag says
    // the cabinet marks it to be run, and the handler may change it.
    std::function<bool(const CabFileEntry& entry, const std::string& destination, bool& runFlag)> OnCloseFile;
    // A file runs on into the next cabinet: its name and disk from the
    // header, and the folder to look in, which the handler may change. The
    // error is 0 on the first call, else why the last folder did not serve
    // (the reading error code); without a handler an error ends the run.
    std::function<bool(const std::string& nextCabinet, const std::string& nextDisk, std::string& cabinetPath,
                       int error)>
        OnNextCabinet;
    // Notifications without an event of their own (fdintENUMERATE after
    // each cabinet's entries); an answer of -1 aborts.
    std::function<void(int notification, int& answer)> OnUnrecognizedNotify;
    // What the reader does not do and says so (a file marked to be run is
    // never run).
    std::function<void(const std::string& line)> OnLog;

    const std::string& FileName() const { return m_fileName; }
    const std::string& DstPath() const { return m_dstPath; }
    const std::string& NextFileName() const { return m_nextFileName; }
    const std::string& NextDiskName() const { return m_nextDiskName; }
    const std::string& CurrentFileName() const { return m_currentFileName; }
    bool IsOnPartialFile() const { return m_isOnPartialFile; }

private:
    struct Impl;
    friend class ReaderRun;
    std::unique_ptr<Impl> m_impl;
    std::string m_fileName;
    std::string m_dstPath;
    std::string m_nextFileName;
    std::string m_nextDiskName;
    std::string m_currentFileName;
    bool m_isOnPartialFile = false;
};

}  // namespace cabinet
