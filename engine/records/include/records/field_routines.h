#pragma once
// Separated-text field routines and the conversions between VL2 lines, CSV
// rows and expanded field texts, driven by a record's field list
// ("N5;S4;N4;N2;W4;C20;..."). The quirks of the separators are relied on by
// stored files and callers: ";" and "," count a last unterminated field, "."
// finds it, "|" does neither.
#include <string>
#include <string_view>

#include "records/options.h"

namespace records {

// The fields of a line split at `separator`.
int CountCsvFields(std::string_view line, char separator);
// Field n from 1; the empty text when the line has no field n.
std::string GetCsvField(std::string_view line, int n, char separator);
// Inserts value and ";" before field n (nothing is removed).
std::string ReplaceCsvField(std::string_view line, int n, std::string_view value, char separator);

// A VL2 line as a CSV row and back; the row's fields are split and joined
// at the options' separator, and field codes follow its vx mode.
std::string Vl2ToCsvRow(std::string_view vl2Line, std::string_view fieldList, const Options& options = {});
std::string CsvToVl2Line(std::string_view csvLine, std::string_view fieldList, const Options& options = {});
std::string ExpandVl2Line(std::string_view vl2Line, std::string_view fieldList);
// "SB"/"0SB" 100, "VV"/"0VV" 101, "IN"/"0IN" 102 (trailing blanks of the
// field's padding allowed), else hexadecimal.
int CsvColumnCode(std::string_view text);

}  // namespace records
