#pragma once
// The cabinet writer and reader. The writer hands its files to libgcab,
// which makes single cabinets of one folder, with MSZIP or no compression
// (no LZX, no cabinet sets, no second folder); the reader uses
// libmspack, which follows cabinet sets (files split across cabinets
// included) and every compression the format knows. Failures are thrown as
// ESTCabinet, whose message is the text users see.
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
inline constexpr int kOpenSrc = 1, kReadSrc = 2, kBadCompression = 5, kCabFile = 6;
}
namespace fdi {
inline constexpr int kCabinetNotFound = 1, kNotACabinet = 2, kCorruptCabinet = 4, kAllocFail = 5,
                     kBadCompression = 6, kMdiFail = 7, kTargetFile = 8, kWrongCabinet = 10, kUserAbort = 11;
}

class TSTCabWriter {
public:
    TSTCabWriter();
    ~TSTCabWriter();
    TSTCabWriter(const TSTCabWriter&) = delete;
    TSTCabWriter& operator=(const TSTCabWriter&) = delete;

    // Starts the cabinet aFileName (taken in its full form): its folder is
    // created and an old file of that name is deleted.
    void Open(const std::string& aFileName);
    // With aFlushCab the cabinet is written; the writer is closed either way.
    void Close(bool aFlushCab);
    // Adds the file aSrcFileName under the name aDstFileName (a leading
    // backslash is dropped); the name keeps its '\' separators.
    void AddFile(const std::string& aSrcFileName, const std::string& aDstFileName, TSTCabAddFileOptions anOptions = 0);
    // aSrcPath is a folder and a file mask ("data/*.csv"); every matching
    // file is added as aDstPath\name, with cafsoRecurseSubdirs also those of
    // every subfolder, under the subfolder's name.
    void AddFiles(const std::string& aSrcPath, const std::string& aDstPath, TSTCabAddFilesOptions anOptions = 0);
    bool IsOpen() const;
    const std::string& FileName() const { return m_fileName; }

    TSTCabCompressionType CompressionType() const { return m_compressionType; }
    void SetCompressionType(TSTCabCompressionType t);
    int CompressionLzxLevel() const { return m_lzxLevel; }
    void SetCompressionLzxLevel(int level);
    int CabComp() const { return m_cabComp; }

    // Sees every source file before it is added; false skips it.
    std::function<bool(const std::string& srcFileName)> OnBeforeFileAdd;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_fileName;
    TSTCabCompressionType m_compressionType = cctLzx;
    int m_lzxLevel = 21;
    int m_cabComp = 0;
};

class TSTCabReader {
public:
    TSTCabReader();
    ~TSTCabReader();
    TSTCabReader(const TSTCabReader&) = delete;
    TSTCabReader& operator=(const TSTCabReader&) = delete;

    // Whether the file is a cabinet, with its header; an open failure throws.
    bool IsCabinet(const std::string& aFileName, CabInfo& aCabInfo);
    // Unpacks the cabinet into aDstPath (created when missing), following
    // its set to the next cabinets that lie beside it. No name leads out of
    // aDstPath; a name that would is refused before anything is written.
    void ExtractFiles(const std::string& aFileName, const std::string& aDstPath, TSTCabExtractFilesOptions anOptions = 0);
    // Calls aCallback for each file entry of the cabinet, in order, until it
    // answers false (abort). Answers what IsCabinet answers.
    bool EnumFilesEntries(const std::string& aFileName,
                          const std::function<bool(const CabFileEntry& entry)>& aCallback);

    TSTCabReaderOptions Options = 0;

    // Cabinet information of each cabinet of a set: the next cabinet's full
    // name, the next disk's name, the cabinet's folder, set ID and number;
    // false aborts.
    std::function<bool(const std::string& nextCabinet, const std::string& nextDisk, const std::string& cabinetPath,
                       int setId, int cabinetNumber)>
        OnCabinetInfo;
    // Each file before it is written, with its full destination; false aborts.
    std::function<bool(const CabFileEntry& entry, const std::string& destination)> OnCopyFile;
    // What the reader does not do and says so (a file marked to be run is
    // never run).
    std::function<void(const std::string& line)> OnLog;

    const std::string& FileName() const { return m_fileName; }
    const std::string& DstPath() const { return m_dstPath; }
    const std::string& NextFileName() const { return m_nextFileName; }
    const std::string& NextDiskName() const { return m_nextDiskName; }
    const std::string& CurrentFileName() const { return m_currentFileName; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_fileName;
    std::string m_dstPath;
    std::string m_nextFileName;
    std::string m_nextDiskName;
    std::string m_currentFileName;
};

}  // namespace cabinet
