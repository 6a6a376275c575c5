// Every file a run writes (its logs, its trace and debug files with their
// rotation, the marker files and the copies) with a symbolic link planted
// under its name: the write is refused, the file the link points to (or
// would create) stays as it was and the link stays a link. The rule is the
// platform's, the same the engine follows for its outputs.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/status.h"
#include "ovrix_run/trace.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using ovrix::TraceFileKind;

const std::string kVictimBytes = "the victim's own bytes";

class PlantedLink;

struct LinkCase {
    const char* name;
    // The name the link is planted under, in the run's folder.
    const char* output;
    // Runs the writer; true when it said that it could not write.
    std::function<bool(PlantedLink&)> write;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class PlantedLink : public ovrix_testing::RunFixture, public ::testing::WithParamInterface<LinkCase> {
public:
    PlantedLink() {
        setEnv("QTR_LOG", dir.path());
        run.cmdpar.ment = -1;
    }
    using RunFixture::file;
    using RunFixture::run;
    vela_testing::TempDir elsewhere;
};

TEST_P(PlantedLink, IsNeverWrittenThrough) {
    const LinkCase& c = GetParam();
    for (const bool victimExists : {true, false}) {
        SCOPED_TRACE(victimExists ? "link to a file" : "link to nothing");
        const std::string victim = elsewhere.file(victimExists ? "victim" : "created");
        if (victimExists) {
            ASSERT_TRUE(platform::writeFile(victim, kVictimBytes));
        }
        const std::string output = file(c.output);
        fs::create_symlink(victim, output);

        EXPECT_TRUE(c.write(*this));

        EXPECT_TRUE(fs::is_symlink(output));
        EXPECT_EQ(platform::readFile(victim).value_or(""), victimExists ? kVictimBytes : "");
        EXPECT_EQ(fs::exists(victim), victimExists);
        run.trace.debug.close();
        run.trace.trace.close();
        fs::remove(output);
        std::error_code ec;
        fs::remove(victim, ec);
    }
}

bool logsRefused(PlantedLink& f) {
    const bool refused = ovrix::qtr_log_open(f.run) == ovrix::kLogOpenError;
    ovrix::qtr_log_end(f.run);
    return refused;
}

// A trace or debug file above its limit is saved as ".1" before it starts
// again.
bool rotationRefused(PlantedLink& f, const char* name) {
    platform::writeFile(f.file(name), std::string(501, 'x'));
    f.run.trace.sizeLimit = 500;
    ovrix::openTraceFile(f.run, TraceFileKind::Trace, f.file(name));
    return fs::is_symlink(f.file(name) + ".1");
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlantedLink,
    ::testing::Values(
        LinkCase{"BatchLog", "qtr_bat.log", logsRefused}, LinkCase{"CommandLog", "qtr_cmd.log", logsRefused},
        LinkCase{"StatusLog", "qtr_stat.log", logsRefused},
        LinkCase{"ErrorLog", "QTR_ERR.LOG",
                 [](PlantedLink& f) { return ovrix::qtr_err_open(f.run) == ovrix::kErrorLogOpenError; }},
        LinkCase{"TraceFile", "qtr_trc.log",
                 [](PlantedLink& f) {
                     ovrix::openTraceFile(f.run, TraceFileKind::Trace, f.file("qtr_trc.log"));
                     return !f.run.trace.trace.isOpen();
                 }},
        LinkCase{"DebugFile", "stderr.log",
                 [](PlantedLink& f) {
                     ovrix::openTraceFile(f.run, TraceFileKind::Debug, f.file("stderr.log"));
                     return !f.run.trace.debug.isOpen();
                 }},
        LinkCase{"SavedTraceFile", "qtr_trc.log.1", [](PlantedLink& f) { return rotationRefused(f, "qtr_trc.log"); }},
        LinkCase{"MarkerFile", "data.qt.tmp",
                 [](PlantedLink& f) { return ovrix::qtr_tmp(f.run, f.file("data.qt"), 1) == ovrix::kMarkerFileError; }},
        LinkCase{"CopiedFile", "copy.dat",
                 [](PlantedLink& f) {
                     platform::writeFile(f.file("source.dat"), "copied bytes");
                     return ovrix::file_copy(f.file("source.dat"), f.file("copy.dat"), 0) == 1 &&
                            ovrix::file_copy(f.file("source.dat"), f.file("copy.dat"), 1) == 1;
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
