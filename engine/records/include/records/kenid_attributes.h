#pragma once
// KenIdAttributes: five attribute letters per record ID (merge kind, read
// and write target attribute, request type, a spare letter), kept as one
// text of "#" + four-digit ID + letters, as the target selection and the
// request protocol look it up.
#include <string>

#include "records/telegram.h"

namespace records {

// mode 1 rebuilds the text from the fixed entries first; any other mode
// only returns it (empty until the first build).
const std::string& BuildKenIdTable(int mode);

// The 9 characters after "#" of the request's entry (ID digits and the five
// letters) into `entry`, result 0; "xxxxNNNNN" and 1 when the ID has none.
int KenIdEntry(const Telegram& t, std::string& entry);

// Selector K kind, R read, W write, D request type, M last letter; 'N' for
// an ID without an entry or an unknown selector.
char KenIdAttribute(const Telegram& t, char selector);

}  // namespace records
