#pragma once
// The telegrams of the HDLC scale: what it answers to the program's
// requests, as a responder of HdlcScale. Numbers in the telegrams are in
// the scale's byte order (most significant byte first while `inmo` is 1).
//
//   request ('P' "PASSW ", 'N' "PROG  ")  'p' / 'n': program information
//   'N' "WARE  "                          'n': WRSO and WRIS (8 bytes)
//   'N' other tables                      'n' without data
//   'H' <table>                           'h' with the table's attribute rows
//                                         (26 bytes each), then the table's
//                                         records as data blocks numbered
//                                         from 0, follow-up flag 1 but on
//                                         the last
//   'S' / 'R' <table> (a send)            's' / 'r' with the table's attribute
//                                         rows and a new action handle; the
//                                         follow-up flag is 1 for an 'S'
//                                         that carries data
//   'S' <table> with parameter data       's' with follow-up 1, then a closing
//                                         block 's'; "DELALL" empties the table
//   data block 'S' / 'R' of that handle   its records taken; a dummy frame
//                                         (the 6-byte header, follow-up 1)
//                                         for each record but the last, and
//                                         behind the block with follow-up 0
//                                         the closing 's' / 'r'
//   'H' end acknowledgement, 'e'          nothing
//   'E' (the program reports an error)    'e': the error taken
//   'H', 'S', 'R' of a table it does not
//   serve                                 'E': status 52010, level 3
//
// A record answer, set for one record of a send, goes out with the block
// that holds it: 'Q' (the record's status, follow-up 1) in front of the
// block's confirmations, the block taken; or 'E', the block refused and the
// send ended, so that the program resends from there.
//
// Answers carry the scale number of the request they answer, unless the
// scale is told to answer a table's requests under another.
// A table is served from a table file: its header's fields as attribute
// rows, each record as the fields at their telegram widths with a pad byte
// behind every text of odd length.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ovrixsim::hdlc {

struct ServedRecords {
    std::vector<std::uint8_t> attributes;            // the rows, one behind the other
    std::vector<std::vector<std::uint8_t>> records;  // one binary record each
    std::size_t recordBytes = 0;                     // of one binary record
};

struct RecordAnswer {
    std::uint32_t record = 0;  // counted from 1 over the records the scale took in
    char letter = 'Q';         // 'Q' or 'E'
    std::uint16_t status = 0;
    std::uint8_t level = 0;
    std::string text;
};

struct TelegramOptions {
    std::uint8_t inmo = 1;
    std::uint8_t FLAG = 0;
    std::uint8_t VERS = 2;
    std::uint16_t REV = 50;  // version 250: attribute rows of 26 bytes
    std::uint32_t DATE = 1'600'000'000;
    std::string PROG = "QTS25000001";
    std::string KUND = "Simulated HDLC scale";
    std::string SOND = "ovrixsim";
    std::size_t blockBytes = 1894;  // data bytes of a block at most
};

struct TelegramCounters {
    int requests = 0;
    int fetches = 0;
    int blocks = 0;
    int records = 0;
    int endAcknowledgements = 0;
    int errorsReported = 0;
    int sends = 0;       // send requests answered
    int sentBlocks = 0;  // data blocks of sends taken
    int recordsTaken = 0;
    int dummyFrames = 0;
    int sendsClosed = 0;     // closing answers of sends
    int recordAnswers = 0;   // 'Q' and 'E' answers to records
    int parameterSends = 0;  // sends of parameter data (DELALL ...)
    std::map<char, int> byLetter;
    std::map<std::string, int> requestsByTable;  // requests and error telegrams, by table name
};

class ScaleTelegrams {
public:
    explicit ScaleTelegrams(TelegramOptions options = {}) : m_options(std::move(options)) {}

    // False (reason in `error`) for a file that is no table file or holds a
    // field the scale does not send.
    bool addTableFile(const std::string& path, const std::string& tableName, std::string& error);
    // The answers to one block the program sent.
    std::vector<std::vector<std::uint8_t>> answer(const std::vector<std::uint8_t>& block);
    TelegramCounters counters() const;
    // The next `times` requests for the table are answered under another
    // scale number.
    void answerUnderScale(const std::string& tableName, std::uint16_t scaleNumber, int times);
    // The answer for one record of the sends to come (once).
    void answerRecord(const RecordAnswer& answer);
    // The binary records sends brought for a table, in the order they came.
    std::vector<std::vector<std::uint8_t>> receivedRecords(const std::string& tableName) const;
    // The data behind the head of the last fetch request for a table (its
    // parameter data).
    std::vector<std::uint8_t> fetchData(const std::string& tableName) const;

private:
    std::vector<std::uint8_t> head(std::uint16_t block, std::uint16_t handle, char letter, std::uint8_t followUp,
                                   const std::string& table) const;
    void put16(std::vector<std::uint8_t>& out, std::uint16_t v) const;
    void put32(std::vector<std::uint8_t>& out, std::uint32_t v) const;
    std::uint16_t get16(const std::vector<std::uint8_t>& in, std::size_t at) const;
    std::vector<std::vector<std::uint8_t>> takeSendBlock(const std::vector<std::uint8_t>& block);

    TelegramOptions m_options;
    std::map<std::string, ServedRecords> m_tables;
    TelegramCounters m_counters;
    std::uint16_t m_handle = 0;
    // The send that runs: its action handle (0: none), letter and table.
    std::uint16_t m_sendHandle = 0;
    char m_sendLetter = 'S';
    std::string m_sendTable;
    std::optional<RecordAnswer> m_recordAnswer;
    std::string m_otherScaleTable;
    std::uint16_t m_otherScale = 0;
    int m_otherScaleTimes = 0;
    std::map<std::string, std::vector<std::vector<std::uint8_t>>> m_received;
    std::map<std::string, std::vector<std::uint8_t>> m_fetchData;
    std::array<std::uint8_t, 2> m_scaleNumber{};  // as the last request gave it
    mutable std::mutex m_mutex;
};

// A table file as the HDLC scale serves it.
bool loadBinaryTable(const std::string& path, std::uint8_t inmo, ServedRecords& out, std::string& error);

}  // namespace ovrixsim::hdlc
