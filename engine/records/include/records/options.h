#pragma once
// The few settings that change how the record formats are written and read,
// handed to the codec and the text writers by their caller (the engine from
// its configuration; the windows and the table converters from their own).
// The defaults are the engine's built-in configuration.
#include <cstdint>
#include <string>

namespace records {

struct Options {
    // Field codes (kind A) of VL2 lines: 0 in hexadecimal with the code
    // names, anything else in decimal 1..99.
    std::int32_t vxMode = 0;
    // 1: lines outside are code page 1252 (ANSI) while the records carry 850
    // (OEM); the codec converts both ways. Anything else: no conversion.
    std::int32_t oemToAnsi = 0;
    // The quote of SQL text literals: '"' or '\''.
    char sqlQuote = '"';
    // The separator of the CSV rows the writers make and read.
    char separator = ';';
    // The scales' country variant: 370 writes line feeds in record texts
    // with a code of its own and leaves carriage returns alone.
    std::int32_t countryVariant = 0;
};

// Where the writers of this library tell of a file they could not write.
// The engine logs it and adds it to the command's answer; a caller without
// an engine may pass none and read the writer's result alone.
class WriteFailureReport {
public:
    virtual ~WriteFailureReport() = default;
    // `error` is the system's error number of the failed write.
    virtual void cannotWrite(const std::string& path, int error) = 0;
};

}  // namespace records
