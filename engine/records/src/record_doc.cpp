/*
 * Builds a CSV table of a record's fields, with position, type, length and limits, and writes it
 * to a file when the ID text is all digits. RecordDocExport fetches the column names and the
 * layout text from the record dictionary, lets itemsOf split the latter, and adds one docLine per
 * item while summing the lengths into positions. RecordDocText returns that table for the write
 * layout alone, or for the write and read layouts under headings.
 */
#include "records/record_doc.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "records/field_routines.h"
#include "records/record_dict.h"

namespace records {

namespace {

// Both keywords, "-KQIDDOC=" and "-KQIDEDT=", are 9 characters long.
constexpr std::size_t kKeywordLength = 9;
constexpr const char* kHeadNames[] = {"Cmd", "KenID", "Ctrl", "Dep", "Dev"};
constexpr int kHeadItems = 5;
constexpr std::string_view kDashes = "------------------------------";

// The file name carries the ID text as typed; only digits may reach a path.
bool isDigitText(std::string_view text) {
    // Without this, an empty ID would pass the loop and go on to name a file.
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The ";"-separated items of a style-2 definition text. A field whose
// default character is ";" itself (record 811's sub-record type, "B3|L;|H11")
// has that ";" inside its item: a ";" directly before "|" never ends one.
std::vector<std::string> itemsOf(const std::string& definition) {
    std::vector<std::string> items;
    const int count = CountCsvFields(definition, ';');
    for (int i = 1; i <= count; ++i) {
        std::string item = GetCsvField(definition, i, ';');
        // The split cuts "B3|L;|H11" into "B3|L" and "|H11"; the leading "|" shows that the second
        // piece belongs to the first.
        if (!items.empty() && !item.empty() && item.front() == '|') {
            items.back() += ';';
            items.back() += item;
        } else {
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::string docLine(int line, std::int32_t pos, const std::string& name, char type, std::int32_t length,
                    std::int32_t low, std::int32_t high) {
    // The name bypasses this fixed buffer, so a long column name is not cut.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d;%d;", line, pos);
    std::string out = buf;
    out += name;
    std::snprintf(buf, sizeof buf, ";%c;%d;%d;%d\n", type, length, low, high);
    out += buf;
    return out;
}

}  // namespace

std::string RecordDocExport(int layoutChoice, const std::string& command, const std::string& folder,
                            WriteFailureReport* report) {
    std::string doc = "Line;Pos;IDName;Type;Length;MinValue;MaxValue\n";
    const std::string idText = command.size() > kKeywordLength ? command.substr(kKeywordLength) : std::string();
    const std::int32_t ken = platform::atoi32(idText);

    // Copied, since RecordDictQuery returns a reference to text that the next query overwrites. An
    // unknown ID gives an empty header, and the definition then holds the five head items alone.
    const std::string header = RecordDictQuery(1, ken);
    const std::string definition = RecordDefText(layoutChoice, 2, ken);

    const std::vector<std::string> definitionItems = itemsOf(definition);
    const int items = static_cast<int>(definitionItems.size());
    std::int32_t pos = 0;
    for (int i = 1; i <= items; ++i) {
        // A closing "|" lets the third part count as a field of its own.
        const std::string item = definitionItems[static_cast<std::size_t>(i - 1)] + "|";
        const std::string typeAndLength = GetCsvField(item, 1, '|');
        const std::string low = GetCsvField(item, 2, '|');
        const std::string high = GetCsvField(item, 3, '|');
        const char type = typeAndLength.empty() ? ' ' : typeAndLength.front();
        // "N5" gives type N and length 5; an empty item has no character to skip and counts as
        // length 0.
        const std::int32_t length =
            typeAndLength.empty() ? 0 : platform::atoi32(std::string_view(typeAndLength).substr(1));
        std::string name;
        std::int32_t minValue;
        std::int32_t maxValue;
        if (i <= kHeadItems) {
            name = kHeadNames[i - 1];
            minValue = platform::atoi32(low);
            maxValue = platform::atoi32(high);
        } else {
            // Item 6, the first after the head, takes header column 4.
            name = GetCsvField(header, i - 2, ';');
            // "L<default character>" and "H<maximum>": the number after the letter.
            minValue = low.size() > 1 ? platform::atoi32(std::string_view(low).substr(1)) : 0;
            maxValue = high.size() > 1 ? platform::atoi32(std::string_view(high).substr(1)) : 0;
        }
        doc += docLine(i, pos, name, type, length, minValue, maxValue);
        // The head lengths 1, 5, 4, 4 and 2 put the first record field at position 16.
        pos += length;
    }
    doc += ";" + std::to_string(pos) + ";Count of Bytes;;;;\n";

    if (isDigitText(idText)) {
        const std::string path = platform::joinPath(folder, "Rsp" + idText + "doc.csv");
        // A failed write shows up in the report alone, if one is given; the table is returned
        // either way.
        if (const auto status = platform::writeFile(path, doc, true); !status && report)
            report->cannotWrite(path, status.error);
    }
    return doc;
}

std::string RecordDocText(int mode, const std::string& command, const std::string& folder, WriteFailureReport* report) {
    // Layout choice 0 is the write layout; any other value selects the read layout.
    if (mode == 1) return RecordDocExport(0, command, folder, report);
    std::string answer = "- Command : \n";
    answer += kDashes;
    answer += '\n';
    answer += RecordDocExport(0, command, folder, report);
    answer += "\n- Response : \n";
    answer += kDashes;
    answer += '\n';
    answer += RecordDocExport(1, command, folder, report);
    return answer;
}

}  // namespace records
