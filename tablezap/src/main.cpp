// qt_zap <QT-File>: cuts a table file back to its header with record count
// 0 and removes its index file. Only the first argument counts.
//
// Exit codes: 0 done, 1 no argument, 2 the file is no table or cannot be
// truncated.
#include <cstdio>
#include <exception>

#include "tables/table_file.h"

namespace {

int run(int argc, char** argv) {
    if (argc < 2) {
        std::printf("Syntax:  qt_zap <QT-File>\n");
        return 1;
    }
    // Opening first proves that the file is a table before anything changes.
    // It builds no index file: the truncation removes it anyway, and on a
    // full disk creating it would fail and keep the table from being emptied.
    tables::tbl_handle* table = tables::tbl_open_ex(argv[1], false, false);
    if (table == nullptr) {
        std::printf("qt_open(): Fehlercode %d.\n", tables::tbl_error());
        return 2;
    }
    // The handle stays open meanwhile; it holds no change, so closing it
    // afterwards writes nothing into the emptied file.
    int rc = tables::tbl_truncate(argv[1]);
    if (rc < 0) {
        std::printf("qt_zap(): Fehlercode %d.\n", rc);
        return 2;
    }
    tables::tbl_close(table);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception&) {
        return 2;  // out of memory; the file is unchanged or already empty
    }
}
