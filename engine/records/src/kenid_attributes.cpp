/*
 * Holds attribute letters for a fixed set of record IDs and answers look-ups in them. buildText
 * expands the compact groups into one sorted string of ten-character entries, which KenIdTable
 * builds once and shares. KenIdEntry finds an entry by text search and KenIdAttribute picks one
 * letter from it; both take the table as a parameter.
 */
#include "records/kenid_attributes.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace records {

namespace {

// The fixed entries, grouped by their letters: kind, read attribute, write
// attribute, request type, then the record IDs ("a-b" a range). The last
// letter is always N.
struct AttributeGroup {
    std::string_view letters;
    std::string_view ids;
};

// Each group needs exactly four letters: with '#', four digits and the final N they make the ten
// characters KenIdEntry counts on.
constexpr AttributeGroup kGroups[] = {
    {"BAAD",
     "200-205 211 213-218 221 232-234 237-239 261 267 270 272 285 287 289 290 292 296 305 306 "
     "318-321 355 627"},
    {"BAND", "297 404 405 409 411"},
    {"BEED", "212 219 220 230 243 260 293-295 352-354"},
    {"BKKD", "222 231 248 276"},
    {"BKND", "410 413-417 419 420"},
    {"KAAD", "271"},
    {"LAAD", "207-209 269 288 299 300 303"},
    {"LAND", "408"},
    {"LEED", "253"},
    {"NAAD",
     "241 259 274 275 277 279 281 283 286 311 313 315 316 322-324 326 327 332 333 335-337 340 "
     "341 345-351 809 817"},
    {"NAND", "400 401 403 800 807 808 810 814 911 914"},
    {"NKKD", "246 247 250 256"},
    {"NKND", "418 421"},
    {"NNAD", "236 262 266 273 509 511 512 594 598"},
    {"NNKD", "249 252 255 616"},
    {"WAAD", "206 210 223-229 291 301 302 308 309 312 317 329 356"},
    {"WAND", "402 406 407 412"},
    {"WKKD", "254"},
    {"XAAD", "280"},
    {"YAAD", "278"},
    {"NAAM", "2 5 6"},
    {"NNAM", "235 244 245"},
    {"NNKM", "251"},
    {"NNAP", "813"},
    {"NANR", "422-425"},
    {"NNAR", "500-505 508 510 517-525 533 535 536 596"},
    {"NNNW", "240"},
    {"NAAX", "314"},
};

// Leaves pos on the first character that is no digit. buildText moves over digits, a hyphen and
// blanks only, so an ID list with any other character would keep its loop from ending.
int readNumber(std::string_view s, std::size_t& pos) {
    int v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') v = v * 10 + (s[pos++] - '0');
    return v;
}

std::string buildText() {
    std::vector<std::pair<int, std::string_view>> entries;
    for (const auto& group : kGroups) {
        std::size_t pos = 0;
        while (pos < group.ids.size()) {
            int from = readNumber(group.ids, pos);
            int to = from;
            if (pos < group.ids.size() && group.ids[pos] == '-') {
                ++pos;
                to = readNumber(group.ids, pos);
            }
            // Both ends belong to the range: "200-205" adds six entries. A single ID has from
            // equal to to.
            for (int id = from; id <= to; ++id) entries.emplace_back(id, group.letters);
            while (pos < group.ids.size() && group.ids[pos] == ' ') ++pos;
        }
    }
    std::sort(entries.begin(), entries.end());
    std::string text;
    text.reserve(entries.size() * 10);
    char buf[16];
    for (const auto& [id, letters] : entries) {
        std::snprintf(buf, sizeof buf, "#%04d", id);
        text += buf;
        text += letters;
        text += 'N';
    }
    return text;
}

}  // namespace

const std::string& KenIdTable() {
    // Built from the constant entries at first use; read-only after.
    static const std::string text = buildText();
    return text;
}

// For ID 206 the key "#0206" finds "0206WAADN", the nine characters after '#'. Without a hit, or
// with an entry cut off at the end of the text, entry gets a filler with N for each letter and the
// result is 1.
int KenIdEntry(std::string_view text, const Telegram& t, std::string& entry) {
    char key[16];
    std::snprintf(key, sizeof key, "#%04d", static_cast<int>(t.Ken));
    std::size_t hit = text.find(key);
    if (hit == std::string::npos || hit + 10 > text.size()) {
        entry = "xxxxNNNNN";
        return 1;
    }
    entry = std::string(text.substr(hit + 1, 9));
    return 0;
}

char KenIdAttribute(std::string_view table, const Telegram& t, char selector) {
    int position;
    switch (selector) {
        case 'K': position = 1; break;
        case 'R': position = 2; break;
        case 'W': position = 3; break;
        case 'D': position = 4; break;
        case 'M': position = 5; break;
        default: return 'N';
    }
    std::string entry;
    if (KenIdEntry(table, t, entry) != 0) return 'N';
    // Indexes 0 to 3 are the ID digits, so position 1 is index 4. In "0206WAADN" selector K gives
    // W and selector D gives D.
    return entry[3 + position];
}

}  // namespace records
