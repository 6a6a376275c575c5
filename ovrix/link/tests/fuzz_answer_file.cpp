// Fuzz target: any bytes as an answer file from the server. Reading the
// declaration, the header elements, paths and every record must neither
// crash nor hand out more than the caller's capacity, and the records end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ovrix_link/xml.h"
#include "ovrix_link/xml_transfer.h"
#include "platform/file.h"
#include "vela_fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrix::link;
    static const std::string path = vela_fuzz::scratch().file("answer.xml");
    platform::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));
    platform::File file = platform::File::open(path, "rb");
    XmlState s;
    xml_init(s, &file, "answer.xml", 0, true, 0, "");
    if (xml_read_decl(s) != 0) return 0;
    readAnswerHeader(s);
    XmlText t{200, {}};
    xml_read_path(s, "ov_xmlfile/ov_header/ov_cmd", 0, t);
    xml_read_path(s, "ov_xmlfile/ov_data/ov_r", 0, t);
    if (t.text.size() > t.capacity) std::abort();
    s.tableName = "WARE";
    s.commandLetter = 'e';
    for (int which = 1, n = 0;; which = 3, ++n) {
        XmlText r{64, {}};
        const ovrix::Status st = xml_next_record(s, n % 2 == 0, which, r);
        if (r.text.size() > r.capacity) std::abort();
        if (st != 0 && st != kXmlTooSmall) break;
        // Each record lies behind the one before, so a file of n bytes
        // holds fewer than n records.
        if (n > static_cast<int>(size)) std::abort();
    }
    return 0;
}
