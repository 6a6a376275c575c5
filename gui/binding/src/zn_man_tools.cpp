/*
 * Turns the operations of the windows into calls of exports looked up in two dynamically loaded
 * libraries. The load step binds the wrapper first, because the brand switch and the question for
 * the data folder already go through it, and binds Vl2kQCom last. Commands then pass through one
 * helper that copies the answer, with an open and a close around those that need connections. The
 * field functions are separate from the libraries but share state: the delimiter set beforehand
 * and the start of the field found last, which a replacement relies on.
 */
#include "binding/zn_man_tools.h"

#include <array>
#include <string_view>

#include "platform/dynlib.h"
#include "platform/export.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "records/code_pages.h"

namespace binding {
namespace {

using CmdFn = const char* (*)(const char*);
using SendFileFn = std::int32_t (*)(const char*, const char*, const char*, const char*);
using SetEventFn = void (*)(V32EventFunc);
using GetComSettingsFn = const char* (*)();

// Commands the wrapper or the engine answer without open connections;
// their order has no effect, any hit leaves a command unframed.
constexpr std::array<std::string_view, 29> kLocalCommandList = {
    "-VERSION",    "-VXTABLE",    "-DEFR=",      "-DEFW=",        "-DEFH=",      "-KIDL=",
    "-KLST",       "-REVISION",   "-CSVH=",      "-FNCMODE=",     "-DATADIR=",   "-GETCONFIG",
    "-GETDMSCFG",  "-SETCONFIG=", "-SETDMSCFG=", "-CMENUE=",      "-KQIDDOC=",   "-LISTVELAKQ",
    "-GETLOGFILE", "-REMOTELOG=", "-VL2EXPAND=", "-OPENTCP=",     "-CLOSETCP",   "-VCSV=",
    "-USBVER=",    "-VL2TOBIN=",  "-BINTOVL2=",  "-GETSTORELIST", "-SETSTORENO="};

constexpr const char* kOpen = "-OPENTCP=FDEFAULT";
constexpr const char* kClose = "-CLOSETCP";
constexpr const char* kWrapperMissing = "-1";

// Program names (without the platform's executable suffix) of the sister brand.
constexpr std::array<std::string_view, 3> kSisterBrandPrograms = {"VELATZCONFIG", "VELATZ", "DA_VADE_WIN32"};

// Plain ASCII on purpose: the locale has no say, and bytes above 0x7F, such as 1252 umlauts, stay
// as they are.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperAscii(c);
    return out;
}

// Delimiters after which the last field needs no closing delimiter.
bool closesLastField(char d) { return d == ';' || d == ',' || d == '.' || d == '#'; }

// Takes the text over at once, as the library may reuse its buffer for the next answer; a null
// pointer becomes an empty text.
std::string copied(const char* text) { return text ? std::string(text) : std::string(); }

// The system's libraries: files loaded with the dynamic loader.
void* loadLibrary(const std::string& path) {
    auto lib = platform::Library::load(path);
    if (!lib.isLoaded()) return nullptr;
    // The handle is a Library object on the heap, owned by whoever holds the pointer. It has to go
    // back through freeLibrary, whose delete matches this new.
    return new platform::Library(std::move(lib));
}
void freeLibrary(void* handle) { delete static_cast<platform::Library*>(handle); }
void* librarySymbol(void* handle, const char* name) { return static_cast<platform::Library*>(handle)->symbol(name); }

}  // namespace

const LibraryCalls& systemLibraries() {
    // Static because ZnManTools keeps a reference to its table, not a copy: a table must outlive
    // the bindings made with it.
    static const LibraryCalls calls{loadLibrary, freeLibrary, librarySymbol, platform::isRegularFile,
                                    platform::programPath};
    return calls;
}

bool ZnManTools::isLocalCommand(const std::string& command) {
    for (std::string_view entry : kLocalCommandList) {
        // The size check keeps a command shorter than the entry from matching. "-version" and
        // "-VERSIONXYZ" both hit "-VERSION", while "-CSVL=206" hits nothing, since its fifth
        // character differs from "-CSVH=".
        if (command.size() >= entry.size() && upper(std::string_view(command).substr(0, entry.size())) == entry)
            return true;
    }
    return false;
}

// Both directions can be repeated: a loaded library is not loaded a second time, and freeing an
// empty handle does nothing. After a failed load the handle stays null, so a later call with 1
// tries again.
std::int32_t ZnManTools::bind(void*& handle, const char* baseName, std::int32_t action) {
    if (action != 1) {
        if (handle) m_calls.free(handle);
        handle = nullptr;
        return 0;
    }
    if (handle) return 0;
    handle = m_calls.load(programLibrary(baseName));
    return handle ? 0 : -1;
}

std::string ZnManTools::programLibrary(const char* baseName) const {
    // The existence check comes from the table too, so fakes also decide in which folder a library
    // is found.
    return platform::programLibraryPath(platform::dirName(m_calls.programPath()), baseName, m_calls.fileExists);
}

std::int32_t ZnManTools::BindWrapper(std::int32_t action) { return bind(m_wrapper, "kQVela", action); }
std::int32_t ZnManTools::BindVl2Lib(std::int32_t action) { return bind(m_vl2, "Vl2kQCom", action); }

void* ZnManTools::wrapperExport(const char* name) const {
    return m_wrapper ? m_calls.symbol(m_wrapper, name) : nullptr;
}
void* ZnManTools::vl2Export(const char* name) const { return m_vl2 ? m_calls.symbol(m_vl2, name) : nullptr; }

std::string ZnManTools::wrapperCommand(const std::string& command, bool& sent) {
    auto cmd = reinterpret_cast<CmdFn>(wrapperExport("kQVelaCmd"));
    // Tells a missing export apart from a wrapper that itself answers "-1"; the text alone cannot.
    sent = cmd != nullptr;
    if (!cmd) return kWrapperMissing;
    return copied(cmd(command.c_str()));
}

// A framed command is up to three calls: open, command, close. The frame's own commands are sent
// through wrapperCommand directly, so they are not framed again.
std::string ZnManTools::SendCommand(bool frame, const std::string& command) {
    return platform::guarded(
        [&]() -> std::string {
            bool sent = false;
            if (!frame || isLocalCommand(command)) return wrapperCommand(command, sent);
            // The comparison is exact: "00" or "0 " counts as a failed open. Then neither the
            // command nor the close is sent, and the caller gets "-1" in place of the open's
            // answer. A missing wrapper ends here as well.
            if (wrapperCommand(kOpen, sent) != "0") return kWrapperMissing;
            // Already a copy, so the answer of the close cannot overwrite it.
            std::string answer = wrapperCommand(command, sent);
            wrapperCommand(kClose, sent);
            return answer;
        },
        std::string(kWrapperMissing));
}

std::int32_t ZnManTools::SendCommandFile(const std::string& commandFile, const std::string& responseFile,
                                         const std::string& workFolder, const std::string& address) {
    auto send = reinterpret_cast<SendFileFn>(wrapperExport("kQVelaSendFile"));
    if (!send) return -1;
    return send(commandFile.c_str(), responseFile.c_str(), workFolder.c_str(), address.c_str());
}

void ZnManTools::SetEventCallback(V32EventFunc callback) {
    if (auto set = reinterpret_cast<SetEventFn>(wrapperExport("kQSetV32EventFunc"))) set(callback);
}

// With ';' the text "a;b;c" has two delimiters and three fields, and an empty text has one field.
// With '|' a field counts when it is closed: "a|b|" has two, "a|b" one.
std::int32_t ZnManTools::CountFields(const std::string& text) const {
    if (m_delimiter.empty()) return 0;
    const char d = m_delimiter.front();
    std::int32_t count = 0;
    for (char c : text)
        if (c == d) ++count;
    return closesLastField(d) ? count + 1 : count;
}

// Fields count from 1; a number below 1, one past the last field or an unset delimiter gives an
// empty text. Just the first character of the delimiter text is used.
std::string ZnManTools::GetField(std::int32_t index, const std::string& text) {
    if (m_delimiter.empty() || index < 1) return {};
    const char d = m_delimiter.front();
    std::string copy = text;
    // Closes the last field, so that it ends at a delimiter like the others.
    if (closesLastField(d)) copy += d;
    std::size_t start = 0;
    if (index > 1) {
        bool found = false;
        std::int32_t seen = 0;
        // The start is looked for up to the copy's last character but one.
        for (std::size_t i = 0; i + 1 < copy.size(); ++i) {
            // Field n starts after delimiter n-1. In "a;b;c" with index 3 the second ';' is at 3,
            // so the field starts at 4. Index 4 would need the ';' appended at 5, which the loop
            // does not reach.
            if (copy[i] == d && ++seen == index - 1) {
                start = i + 1;
                found = true;
                break;
            }
        }
        if (!found) return {};
    }
    // Kept 1-based, so that 0 can mean that no field has been found yet.
    m_fieldStart = static_cast<std::int32_t>(start) + 1;
    const std::size_t end = copy.find(d, start);
    return copy.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string ZnManTools::ReplaceField(std::int32_t index, const std::string& value, const std::string& text) {
    const std::string field = GetField(index, text);
    std::string out = text;
    const std::size_t at = std::min<std::size_t>(m_fieldStart > 0 ? m_fieldStart - 1 : 0, out.size());
    out.erase(at, field.size());
    out.insert(at, value);
    return out;
}

std::string ZnManTools::OemToAnsiText(std::string text) {
    for (char& c : text) c = static_cast<char>(records::oemToAnsi(static_cast<std::uint8_t>(c)));
    return text;
}

std::string ZnManTools::InfoText(std::uint32_t mode) const {
    const std::string version = kVersionText;
    switch (mode) {
        case 0: return version;
        case 1: return "VelaX Universal Base Manager";
        case 2: return "VelaX Universal Base Manager " + version;
        case 3: return "VelaX Universal Configuration Manager " + version;
        case 4: return "VelakQ SpckQ Configuration Manager " + version;
        case 5: return m_dataPath;
        default: return "Unknown Info Mode";
    }
}

std::string ZnManTools::Vl2ComSettings() {
    auto get = reinterpret_cast<GetComSettingsFn>(vl2Export("GetComSettings"));
    return get ? copied(get()) : std::string();
}

std::string ZnManTools::Vl2Cmd(const std::string& command) {
    auto cmd = reinterpret_cast<CmdFn>(vl2Export("VL2VelaCmd"));
    return cmd ? copied(cmd(command.c_str())) : std::string();
}

// Both sides are upper-cased, the suffix included, and compared whole: "VelaTz" matches VELATZ,
// "myvelatz" does not.
bool ZnManTools::programNamed(std::string_view upperName) const {
    return upper(platform::baseName(m_calls.programPath())) ==
           upper(std::string(upperName) + platform::executableSuffix());
}

void ZnManTools::ZnManToolsInit() {
    BindWrapper(1);  // a missing wrapper shows later as the answer "-1"
    const std::string program = m_calls.programPath();
    m_sisterBrand = false;
    for (std::string_view sister : kSisterBrandPrograms)
        if (programNamed(sister)) m_sisterBrand = true;
    // Sent before the data folder is asked for, so the engine knows the brand by then.
    if (m_sisterBrand) SendCommand(false, "-KELSOMODE=1");
    // Without a wrapper this is "-1", and the data path becomes "-1/Garrow/VelakQ_Win32/".
    const std::string common = SendCommand(false, "-DATADIR=COMMON");
    m_dataPath = platform::joinPath(common, m_sisterBrand ? "Kelso/VelaTz_Win32" : "Garrow/VelakQ_Win32") +
                 platform::kPathSeparator;
    m_programFolder = platform::dirName(program) + platform::kPathSeparator;
    if (m_calls.fileExists(programLibrary("Vl2kQCom"))) BindVl2Lib(1);
}

// Also run by the destructor; a second run finds null handles and empty texts. The brand flag
// keeps its value until the next load step.
void ZnManTools::ZnManToolsDone() {
    BindWrapper(0);
    BindVl2Lib(0);
    m_delimiter.clear();
    m_dataPath.clear();
    m_programFolder.clear();
}

ZnManTools& tools() {
    static ZnManTools instance;
    // The initialiser of a local static runs once, even with several threads calling, so the load
    // step is not repeated. ZnManToolsInit must not call tools() itself, as that would enter this
    // initialisation again.
    static const bool loaded = (instance.ZnManToolsInit(), true);
    (void)loaded;
    return instance;
}

}  // namespace binding
