#pragma once
// Texts that carry scale records, as a log line may show them. The wireless
// configuration (record 332) holds a password, a WEP key and a WPA pass
// phrase; whatever form a command gives that record in, those fields never
// reach a log file.
#include <string>
#include <string_view>

#include "records/telegram.h"

namespace records {

// The text with the secret fields of every record-332 line in it starred
// out. A record line is looked for where the
// engine itself would read one: at the start of the text, behind every "="
// and at the value offsets of the options that take a line ("-VKQC=",
// "-CSVC=", "-VCSV=" and "-VL2EXPAND="). There it may stand
// - as a VL2 line whose record ID the header reader takes as 332 ("000332",
//   but also "0-0332" or "065868"): the fields at their layout positions,
//   star for character;
// - as a CSV command line whose ID column reads as 332 ("332", " 332",
//   "-0332", "+332"): the columns of those fields, each replaced by as many
//   stars as the field is wide.
// Every other text comes back unchanged.
std::string maskSecrets(std::string_view text);

// True for the record IDs whose records hold secrets.
bool holdsSecrets(int ken);

// The record with its secret fields starred out byte for byte, so that any
// form made of it (VL2 line, CSV or HTML row, SQL statement, the record
// itself) shows stars where the secrets stand, in that form's own layout.
// Records of other IDs stay as they are.
void maskSecretFields(Telegram& t);

// What a log line shows of a text from outside: the secrets starred out and
// CR, LF and the other control characters dropped, so that the text can
// neither show a password nor forge a line of its own.
std::string loggableText(std::string_view text);

}  // namespace records
