#include "list_commands.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/data_folder.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/list_reads.h"
#include "engine/net_map_read.h"
#include "engine/record_lines.h"
#include "engine/runner.h"
#include "link_text.h"
#include "platform/dynlib.h"
#include "platform/export.h"
#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "records/html_sql.h"
#include "records/record_dict.h"
#include "records/text_utils.h"
#include "records/vl2_codec.h"
#include "records/xml_writer.h"

namespace engine {
namespace {

// "-CSVL=" and its sisters read their value from here; the dictionary and
// SQL options from their own lengths.
constexpr std::size_t kValueAt = 6;
constexpr std::size_t kShortValueAt = 5;
constexpr std::size_t kSqlValueAt = 8;
// An item goes into an inner command of 20 bytes ("-CSVM=" and a zero).
constexpr std::size_t kMaxItemChars = 13;
constexpr const char* kSqlTableFile = "SqlTbl_Son.sql";
constexpr int kNoView = -1;

// How one output form lists an ID, names its file and refuses an ID.
struct ListForm {
    int outMode;
    const char* unknownFormat;
    const char* idName;      // the form's word in its answers: "Csv", "kQ", "Sql"
    std::int32_t errorCode;  // 0: the refusal is only logged (id 10000)
    const char* errorModule;
    const char* filePrefix;
    const char* fileSuffix;
    bool fileInViewMode;      // mode 2 writes the file too
    int viewMode;             // kNoView: mode 2 shows nothing
    bool journalWithRequest;  // IDs 900..999 read with a list request
};

constexpr ListForm kCsvForm{
    kOutputCsv, "Unknown Csv ID = %d", "Csv", kErrUnknownCsvId, "kq_vlsbase:kQCsvSIDCmd", "Rsp", "out.csv", true, 1,
    false};
constexpr ListForm kVl2Form{
    kOutputVl2, "Unknown kQ ID = %d", "kQ", kErrUnknownVl2Id, "kq_vlsbase:kQVL2SIDCmd", "Rsp", "out.kqf", true, 0,
    true};
constexpr ListForm kHtmlForm{kOutputHtml,
                             "Unknown Csv ID = %d",
                             "Csv",
                             kErrUnknownCsvId,
                             "kq_vlsbase:kQCsvSIDCmd",
                             "Rsp",
                             "out.htm",
                             false,
                             kNoView,
                             false};
constexpr ListForm kSqlForm{kOutputSql, "Unknown Sql ID = %d", "Sql", 0, "kq_vlsbase", "Sql", "out.txt", false, kNoView,
                            false};

// The value at `at`: only the characters the command has.
std::string_view valueAt(const std::string& command, std::size_t at) {
    return std::string_view(command).substr(std::min(at, command.size()));
}

// The ID texts that may name a file: blanks, one sign, digits, nothing else.
bool isFileIdText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::string listFilePath(Engine& e, const ListForm& form, std::string_view idText) {
    return platform::joinPath(e.config.data_folder,
                              std::string(form.filePrefix) + std::string(idText) + form.fileSuffix);
}

// A list file is written whole, in text mode; one that cannot be written
// is logged and leaves the answer as it is.
void writeListFile(Engine& e, const std::string& path, const std::string& text) {
    if (const auto status = platform::writeFile(path, text, true); !status) e.failures.cannotWrite(path, status.error);
}

void refuse(Engine& e, const ListForm& form, std::int32_t ken) {
    e.response = linkText(form.unknownFormat, ken);
    if (form.errorCode != 0) {
        reportErrorNumber(e, form.errorCode, form.errorModule, ken);
    } else {
        writeLog(e, 10000, form.errorModule, e.response);
    }
}

// A known ID whose text cannot name its list file ("206/../../x"): the
// answer says so, and does not call a known ID unknown.
std::string fileNameRefusal(const char* idName, std::string_view idText) {
    return std::string(idName) + " ID \"" + std::string(idText) +
           "\" refused: a list file is named by the ID's digits only";
}

void refuseFileName(Engine& e, const ListForm& form, std::string_view idText) {
    e.response = fileNameRefusal(form.idName, idText);
    if (form.errorCode != 0) {
        reportErrorText(e, form.errorCode, form.errorModule, e.response);
    } else {
        writeLog(e, 10000, form.errorModule, e.response);
    }
}

// The shared read step: the ID's default list request, run by the runner
// into the answer (then one LF), or the runner alone for the journal lists.
void ReadIdCmd(Engine& e, bool withRequest, int ken, int outMode) {
    records::Telegram tel;
    e.response.clear();
    if (!withRequest) {
        kQVelaXCmd(e, ken, outMode, tel, e.response);
        return;
    }
    std::string line = records::BuildListRequestLine(ken);
    vl2LineToTelegram(e, line, tel);
    tel.Steu = kSteuList;
    kQVelaXCmd(e, ken, outMode, tel, e.response);
    e.response += '\n';
}

void showList(Engine& e, const ListForm& form, const std::string& path) {
    if (!platform::pathExists(znBaseDllPath())) {
        e.response = "Cannot load " + platform::libraryFileName("ZnBase");
    } else if (!platform::isRegularFile(path)) {
        e.response = "File not found " + path;
    } else {
        RunZnBaseView(form.viewMode, path);
        // Set after the window closed: commands sent from it have used the
        // answer text meanwhile.
        e.response.clear();
    }
}

// One ID in one form (kQCsvSIDCmd, kQVL2SIDCmd, HtmlListCmd, SqlSIDCmd).
void listOneId(Engine& e, const ListForm& form, int mode, std::string_view idText) {
    const std::int32_t ken = platform::atoi32(idText);
    const bool writesFile = mode == 1 || (mode == 2 && form.fileInViewMode);
    if (CheckKenID(e, ken) != 0) {
        refuse(e, form, ken);
        return;
    }
    if (writesFile && !isFileIdText(idText)) {
        refuseFileName(e, form, idText);
        return;
    }
    const bool journal = ken >= 900 && ken <= 999;
    const bool turnover = ken >= 400 && ken <= 499;
    ReadIdCmd(e, !journal || form.journalWithRequest, ken, form.outMode);
    // Turnover and journal readers write their own headers.
    if (!journal && !turnover) {
        if (form.outMode == kOutputCsv) {
            e.response = records::RecordDictQuery(1, ken) + "\n" + e.response;
        } else if (form.outMode == kOutputHtml) {
            e.response = records::HtmlRows(records::kHtmlHeaderRow, records::kOutputHtml,
                                           records::RecordDictQuery(1, ken), recordOptions(e.config)) +
                         "\n" + e.response;
        }
    }
    if (form.outMode == kOutputHtml) {
        e.response = "<table border=\"1\">\n<caption>Bediener</caption>\n" + e.response + "</table>";
    }
    if (!writesFile) return;
    const std::string path = listFilePath(e, form, idText);
    const bool counted = form.outMode == kOutputSql;
    if (counted) ++e.openFileCount;
    writeListFile(e, path, e.response);
    if (counted) --e.openFileCount;
    if (mode == 2 && form.viewMode != kNoView) showList(e, form, path);
}

// The items of a ";" list: one more than there are ";", so an empty value is
// one empty item and a trailing ";" adds one.
std::vector<std::string_view> listItems(std::string_view value) {
    std::vector<std::string_view> items;
    for (;;) {
        const std::size_t at = value.find(';');
        items.push_back(value.substr(0, at));
        if (at == std::string_view::npos) return items;
        value.remove_prefix(at + 1);
    }
}

void listIds(Engine& e, const ListForm& form, int mode, const std::string& command, bool framed) {
    e.separator = ';';
    const std::vector<std::string_view> items = listItems(valueAt(command, kValueAt));
    const bool frame = framed && items.size() > 1;
    std::string answer;
    for (const std::string_view item : items) {
        if (frame) answer += "Beg Ken" + std::string(item) + "\n";
        if (item.size() > kMaxItemChars) {
            refuse(e, form, platform::atoi32(item));
        } else {
            listOneId(e, form, mode, item);
        }
        answer += e.response;
        if (frame) answer += "End Ken" + std::string(item) + "\n";
    }
    e.response = std::move(answer);
}

// The record element of an ID's XML list.
std::string xmlRecordName(int ken) {
    if (ken == 911) return "Taf-Totallist";
    if (ken == 914) return "Taf-List";
    const std::string& description = records::RecordDictQuery(3, ken);
    return records::BlanksToUnderscore(description.size() > 4 ? std::string_view(description).substr(4) : "");
}

}  // namespace

void Vl2ListCmd(Engine& e, const std::string& command, int mode) { listIds(e, kVl2Form, mode, command, false); }
void CsvListCmd(Engine& e, const std::string& command, int mode) { listIds(e, kCsvForm, mode, command, true); }
void SqlListCmd(Engine& e, const std::string& command, int mode) { listIds(e, kSqlForm, mode, command, false); }

void HtmlListCmd(Engine& e, const std::string& command, int mode) {
    listOneId(e, kHtmlForm, mode, valueAt(command, kValueAt));
}

void XmlListCmd(Engine& e, const std::string& command, int mode) {
    const std::string_view idText = valueAt(command, kValueAt);
    const std::int32_t ken = platform::atoi32(idText);
    const bool known = CheckKenID(e, ken) == 0;
    if (!known || !isFileIdText(idText)) {
        e.response = known ? fileNameRefusal("Xml", idText) : linkText("Unknown Xml ID = %d", ken);
        writeLog(e, 10000, "kq_vlsbase", e.response);
        return;
    }
    // Both files stay in the data folder, whether or not a work folder is set.
    const std::string csvPath = listFilePath(e, kCsvForm, idText);
    const std::string xmlPath = platform::joinPath(e.config.data_folder, "Lst" + std::string(idText) + "out.xml");
    listOneId(e, kCsvForm, mode, idText);
    const std::string answer = e.response;
    records::kqXmlW writer(xmlPath, e.config.work_folder, &e.failures);
    records::kQXmlData(writer, csvPath, xmlRecordName(ken), recordOptions(e.config));
    writer.close();
    e.response = answer;
}

void DictQueryCmd(Engine& e, const std::string& command, int mode) {
    const std::size_t at = mode == 5 || mode == 6 ? kShortValueAt : kValueAt;
    e.response = records::RecordDictQuery(mode, platform::atoi32(valueAt(command, at)));
}

void DictLayoutCmd(Engine& e, const std::string& command, int mode) {
    e.response = records::RecordDefText(mode, 0, platform::atoi32(valueAt(command, kValueAt)));
}

void SqlTableCmd(Engine& e, const std::string& command, int) {
    e.response = records::SqlCreateTable(platform::atoi32(valueAt(command, kSqlValueAt)));
    writeListFile(e, platform::joinPath(e.config.data_folder, kSqlTableFile), e.response);
}

void SqlTextCmd(Engine& e, const std::string& command, int) {
    records::SqlSelect select;
    e.response = records::SqlSelectText(platform::atoi32(valueAt(command, kSqlValueAt)), select) == 0
                     ? select.text
                     : std::string("text not found");
}

void CsvChangePriceCmd(Engine& e, const std::string&, int) {
    e.separator = ';';
    e.response = platform::decimal(WriteId241(e, 1, 1, 1299, 1399));
}

void RunZnBaseView(int viewMode, const std::string& path) {
    const std::string library = znBaseDllPath();
    if (!platform::pathExists(library)) return;
    platform::Library lib = platform::Library::load(library);
    if (!lib.isLoaded()) return;
    using ViewFn = void(VELA_STDCALL*)(std::int32_t, const char*, const char*);
    if (auto view = reinterpret_cast<ViewFn>(lib.symbol("VlsRunView"))) view(viewMode, "", path.c_str());
}

}  // namespace engine
