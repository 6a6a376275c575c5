#pragma once
// The FTP transport (module qttrftp): on the FTP link kinds the program
// does not talk to the scale itself. It leaves each request as an XML
// transfer file in a folder of an FTP server and fetches the scale's answer
// file from another folder of the same server.
//
//   folder  server folder          use
//   0       "\strande\edv\in"      request files are put here
//   1       "\strande\edv\out"     answer files are fetched (and deleted) here
//   2       "\strande\edv\work"    listed at opening only
//
// A request travels as <tttt>__<ss>.<L><nn> (table, scale, command letter,
// sequence number); its answer is the same name with one of e E z Z q Q in
// place of the letter. The sequence numbers of a run follow the listing of
// its own opening.
//
// An answer file's header names the table, the answer letter and the
// scale; each of its record elements holds the fields of one telegram as
// the scale sends them on a TCP link (its fields, QUIT and BLK), and the
// reader puts the table name and the letter with the scale number in front
// from the header. The telegrams of the file are read as one stream by the
// TCP transport's reader, so a fetch walks the blocks of its one answer
// file as it walks the blocks on a TCP line; the answer stays open between
// the reads of one request.
//
// Waits: up to 1000 looks for the answer, the poll wait between them on
// the replaceable clock.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ovrix_link/ftp_client.h"
#include "ovrix_link/port.h"
#include "ovrix_link/tcp_telegram.h"
#include "ovrix_link/xml_transfer.h"
#include "ovrix_run/run.h"

namespace ovrix::link {

inline constexpr const char* kFtpFolders[3] = {"\\strande\\edv\\in", "\\strande\\edv\\out", "\\strande\\edv\\work"};
inline constexpr int kFtpInFolder = 0;
inline constexpr int kFtpOutFolder = 1;
inline constexpr int kFtpWorkFolder = 2;
inline constexpr std::size_t kFtpListBytes = 1024;
inline constexpr int kFtpPolls = 1000;

inline constexpr Status kFtpListFull = 25250;
inline constexpr Status kFtpNoFolder = 25251;
inline constexpr Status kFtpNoAnswer = 25252;

class FtpTransport {
public:
    FtpTransport(Run& run, Port& port, TcpTelegrams& tcp) : m_run(run), m_port(port), m_tcp(tcp) {}

    // Takes the four records into the run's, opens the line (the FTP
    // connection) and, on link kind 5, lists the three server folders: the
    // status of the opening or of the last listing.
    Status FTPInit(const EdvChan& channel, const HdlcAddress& address, const EdvConf& edv, const QtrConf& conf);
    // Lists one server folder into its table: 0, 25250 (the list filled
    // its buffer), 25251 (no such folder), or the library's error.
    Status FTPReadDirList(int folder);
    // Writes the next sequence number of the name's prefix into positions
    // 10 and 11 of a request name.
    void FTPGetNextIdx(std::string& name, int folder);
    // Looks for the answer to `name` in a server folder: 0 with the found
    // name in `name`, 25252 when it is not (yet) there.
    Status FTPFindFile(std::string& name, int folder);
    // Completes the request file (file_mode 2, or the letter 'N'), uploads
    // it into the in folder and removes it here; _Q_Nummer.
    Status FTPPut(TelMsg& msg);
    // Waits for the answer file, fetches and opens it, reads its header and
    // then its telegrams; the open answer is read on by the next call.
    // _E_level.
    std::uint16_t FTPRead(TelMsg& msg, std::size_t chunk = kReadChunk);
    // Opens a fetched answer file and reads its header, so that FTPRead
    // reads its telegrams: _E_level (3 with 25133 when it cannot be opened).
    std::uint16_t takeAnswerFile(TelMsg& msg, const std::string& name);
    // One FTPRead and the split of the answer or the first block; _Q_Nummer.
    Status FTPCheckGet(TelMsg& msg);
    // Closes the answer of a request and removes it here and on the server:
    // 0, or the library's error as a status.
    Status FTPEndAnswer(TelMsg& msg);
    // 25300 - code, with the library's text traced.
    Status FTPError(int code);
    // Ends the channel's connection; the library stays attached until the
    // program ends, so the next opening connects again.
    Status FTPExit();

    FolderListing& listing(int folder) { return m_listings[static_cast<std::size_t>(folder)]; }
    // Milliseconds the run spent waiting between looks for answers.
    std::uint64_t pollWaitMs() const { return m_pollWaitMs; }

private:
    int channel() const { return m_run.conf._ftpchan; }
    // The list of a server folder, or a status.
    Status folderList(int folder, std::string& list);
    std::uint16_t openAnswer(TelMsg& msg);
    // Goes to the out folder and runs one operation on a file there, both
    // traced under `who`: 0, or the library's negative code.
    int inOutFolder(const char* who, const char* what, const std::string& name,
                    int (FtpClient::*operation)(int, const std::string&));
    void completeRequest(TelMsg& msg, Status& status);

    Run& m_run;
    Port& m_port;
    TcpTelegrams& m_tcp;
    std::array<FolderListing, 3> m_listings;
    std::uint64_t m_pollWaitMs = 0;
};

}  // namespace ovrix::link
