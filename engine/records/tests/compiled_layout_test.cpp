// Layouts as the dictionary compiles them: every field code agrees with its
// descriptor, its accepted range with CheckFieldRange, and every layout's
// line lengths with a walk of its fields.
#include "compiled_layout.h"

#include <gtest/gtest.h>

#include <set>

#include "records/record_dict.h"

namespace records {
namespace {

TEST(CompiledLayout, RangesAreWhatCheckFieldRangeAccepts) {
    // A set, because many fields share the same pair and need testing just once.
    std::set<std::pair<std::int32_t, std::int32_t>> pairs;  // default, maximum
    for (const RecordDef& def : recordDefs()) {
        // The write layout is optional and the read layout is not; wrapping the latter gives both
        // one type, so a single loop can handle them.
        for (auto layout : {def.writeLayout, std::optional<LayoutView>(def.readLayout)}) {
            if (!layout) continue;
            for (const FieldDesc& f : layout->fields()) pairs.insert({f.defaultValue(), f.maximum});
        }
    }
    // Beside the dictionary's own pairs, the corners of the rule.
    for (std::int32_t d : {-16, 0, 1, 207})
        for (std::int32_t m : {INT32_MIN, -9999, -1, 0, 1, 99, 206, INT32_MAX}) pairs.insert({d, m});
    // Held in 64 bits as accepts() is called with them, yet all lie within 32 bits, so the cast
    // for CheckFieldRange loses nothing.
    const std::int64_t probes[] = {
        INT32_MIN, INT32_MIN + 1, -10000, -9999, -100,  -17,   -16,           -1,       0, 1, 2, 99, 100,
        206,       207,           208,    9999,  10000, 65535, INT32_MAX - 1, INT32_MAX};
    for (auto [d, m] : pairs) {
        FieldDesc f{4, 'w', 'r', static_cast<char>(static_cast<std::uint8_t>(d + 48)), m};
        const detail::FieldCode code = detail::fieldCodeOf(f);
        // Fails if the default did not survive the trip through the character, for instance when
        // 207 is read back as a signed value.
        ASSERT_EQ(code.defaultValue, d);
        for (std::int64_t v : probes) {
            ASSERT_EQ(code.accepts(v), CheckFieldRange(static_cast<std::int32_t>(v), d, m))
                << v << " " << d << " " << m;
        }
    }
}

TEST(CompiledLayout, CodesFollowTheirDescriptors) {
    for (const RecordDef& def : recordDefs()) {
        for (auto layout : {def.writeLayout, std::optional<LayoutView>(def.readLayout)}) {
            if (!layout) continue;
            const detail::CompiledLayout& c = *layout->compiled();
            // Must stop the test on a mismatch, as the loop below uses one index for both lists.
            ASSERT_EQ(c.codes.size(), c.fields.size()) << def.ken;
            // Starts with the 16 characters of the head. Variable fields add nothing: widths 4 and
            // 2 beside a variable field give 22.
            std::size_t fixed = 16;
            bool variable = false;
            for (std::size_t i = 0; i < c.fields.size(); ++i) {
                EXPECT_EQ(c.codes[i].width, c.fields[i].width) << def.ken;
                EXPECT_EQ(c.codes[i].variable, c.fields[i].isVariable()) << def.ken;
                EXPECT_EQ(c.codes[i].numeric, c.fields[i].conversion == 'r' || c.fields[i].conversion == 'R');
                if (c.fields[i].isVariable())
                    variable = true;
                else
                    fixed += c.fields[i].width;
            }
            EXPECT_EQ(layout->fixedLength(), fixed) << def.ken;
            EXPECT_EQ(layout->hasVariable(), variable) << def.ken;
        }
    }
}

TEST(CompiledLayout, SubLayoutsOnlyFromTheirOwnPlaceOn) {
    // The entries 505, with sub-layouts, and 206, without, must exist in the dictionary, since the
    // lookups are dereferenced directly.
    const LayoutView list = recordDefOf(505)->readLayout;
    const LayoutView three = list.subLayout(3);
    ASSERT_TRUE(three.valid());
    EXPECT_TRUE(three.subLayout(255).valid());
    // Compares pointers: asking for the place where the view already stands returns the same
    // compiled layout, not an equal copy.
    EXPECT_EQ(three.subLayout(3).compiled(), three.compiled());
    EXPECT_FALSE(three.subLayout(1).valid());  // lies before it
    EXPECT_EQ(list.subLayout(0).compiled(), list.compiled());
    EXPECT_FALSE(recordDefOf(206)->readLayout.subLayout(0).valid());  // no list
    EXPECT_FALSE(list.subLayout(256).valid());
    EXPECT_FALSE(list.subLayout(-1).valid());
}

TEST(CompiledLayout, DirectTableFindsEveryIdAndNoOther) {
    std::set<int> ids;
    for (const RecordDef& def : recordDefs()) ids.insert(def.ken);
    // Goes beyond 65535 on purpose: an id cut to 16 bits would make 65742 look like 206 and be
    // found.
    for (int ken = -5; ken <= 70000; ++ken) {
        const RecordDef* def = recordDefOf(ken);
        ASSERT_EQ(def != nullptr, ids.count(ken) == 1) << ken;
        if (def) {
            ASSERT_EQ(def->ken, ken);
        }
    }
}

}  // namespace
}  // namespace records
