#pragma once
// KenIdAttributes: five attribute letters per record ID (merge kind, read
// and write target attribute, request type, a spare letter), kept as one
// text of "#" + four-digit ID + letters, as the target selection and the
// request protocol look it up.
#include <string>
#include <string_view>

#include "records/telegram.h"

namespace records {

// The text of the fixed entries, built once and never changed after.
const std::string& KenIdTable();

// The 9 characters after "#" of the request's entry in `table` (ID digits
// and the five letters) into `entry`, result 0; "xxxxNNNNN" and 1 when the
// ID has none. The engine passes the table it has built at its open, the
// empty text before.
int KenIdEntry(std::string_view table, const Telegram& t, std::string& entry);

// Selector K kind, R read, W write, D request type, M last letter; 'N' for
// an ID without an entry or an unknown selector.
char KenIdAttribute(std::string_view table, const Telegram& t, char selector);
// The same in the whole table.
inline char KenIdAttribute(const Telegram& t, char selector) { return KenIdAttribute(KenIdTable(), t, selector); }

}  // namespace records
