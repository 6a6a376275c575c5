#pragma once
// ZnManTools: the only road from the windows to the scales. It loads the
// wrapper kQVela from the program's folder, sends every command through
// kQVelaCmd (framing those that need open connections between
// "-OPENTCP=FDEFAULT" and "-CLOSETCP"), passes command files and the
// progress callback on, and talks to the outside serial-link library
// Vl2kQCom when that lies in the program's folder. At load it picks the
// brand from the program's file name and builds the data path.
//
// Texts are the suite's 8-bit code page 1252 texts, passed on unchanged.
// A missing wrapper or export answers "-1" (a file send -1), a missing
// Vl2kQCom or export an empty text; no exception leaves an operation.
// Exports are resolved by name on every call.
//
// The libraries are reached through a table of functions (LibraryCalls),
// so tests put fakes of kQVela and Vl2kQCom behind the binding.
#include <cstdint>
#include <string>
#include <string_view>

namespace binding {

using V32EventFunc = void (*)(const char* line);

// How the binding reaches its two libraries.
struct LibraryCalls {
    // The library at `path`; null when it does not load.
    void* (*load)(const std::string& path);
    void (*free)(void* handle);
    // The export `name` of a loaded library; null when it has none.
    void* (*symbol)(void* handle, const char* name);
    bool (*fileExists)(const std::string& path);
    // Full path of the running program.
    std::string (*programPath)();
};
// The system's: libraries are files in the program's folder (installed: in
// the library folder beside it).
const LibraryCalls& systemLibraries();

// The library's version text (InfoText mode 0, GetVersion).
inline constexpr const char* kVersionText = "V112R000 2015.11.03 Win32 Bit";

class ZnManTools {
public:
    explicit ZnManTools(const LibraryCalls& calls = systemLibraries()) : m_calls(calls) {}
    ~ZnManTools() { ZnManToolsDone(); }
    ZnManTools(const ZnManTools&) = delete;
    ZnManTools& operator=(const ZnManTools&) = delete;

    // Load step: the wrapper, the brand and data path, Vl2kQCom when present.
    void ZnManToolsInit();
    // Unload step: frees both libraries and forgets the paths.
    void ZnManToolsDone();

    // One command text to kQVelaCmd. Framed when asked, unless the command
    // begins with an entry of the local command list; a framed command is
    // sent only when the open answers exactly "0".
    std::string SendCommand(bool frame, const std::string& command);
    std::int32_t SendCommandFile(const std::string& commandFile, const std::string& responseFile,
                                 const std::string& workFolder, const std::string& address);
    void SetEventCallback(V32EventFunc callback);
    // 1 loads the library (0, or -1 when it does not load); any other
    // value frees it (0).
    std::int32_t BindWrapper(std::int32_t action);
    std::int32_t BindVl2Lib(std::int32_t action);

    // Delimited fields; the delimiter and the start of the field found last
    // are the binding's state.
    void SetFieldDelimiter(const std::string& delimiter) { m_delimiter = delimiter; }
    std::int32_t CountFields(const std::string& text) const;
    std::string GetField(std::int32_t index, const std::string& text);
    std::string ReplaceField(std::int32_t index, const std::string& value, const std::string& text);

    // The OEM (850) text in the ANSI code page.
    static std::string OemToAnsiText(std::string text);
    // 0 version, 1 window name, 2 manager title, 3 configuration title,
    // 4 base configuration title, 5 data path; else "Unknown Info Mode".
    std::string InfoText(std::uint32_t mode) const;

    // GetComSettings and VL2VelaCmd of Vl2kQCom; empty without them.
    std::string Vl2ComSettings();
    std::string Vl2Cmd(const std::string& command);

    bool sisterBrand() const { return m_sisterBrand; }
    const std::string& programFolder() const { return m_programFolder; }
    // Full path of the host program, as the library calls tell it.
    std::string programPath() const { return m_calls.programPath(); }
    // True when the host program's file name, upper-cased, is `upperName`
    // with the platform's executable suffix; the folder takes no part.
    bool programNamed(std::string_view upperName) const;
    bool wrapperLoaded() const { return m_wrapper != nullptr; }
    bool vl2Loaded() const { return m_vl2 != nullptr; }

    // True when the command begins with an entry of the local command list
    // (compared upper-cased over each entry's length): never framed.
    static bool isLocalCommand(const std::string& command);

private:
    std::int32_t bind(void*& handle, const char* baseName, std::int32_t action);
    // Where the host program's library `baseName` lies.
    std::string programLibrary(const char* baseName) const;
    std::string wrapperCommand(const std::string& command, bool& sent);
    void* wrapperExport(const char* name) const;
    void* vl2Export(const char* name) const;

    const LibraryCalls& m_calls;
    void* m_wrapper = nullptr;
    void* m_vl2 = nullptr;
    std::string m_delimiter;
    std::int32_t m_fieldStart = 0;
    std::string m_dataPath;
    std::string m_programFolder;
    bool m_sisterBrand = false;
};

// The binding of this process (the library's, or the configuration
// program's): made and loaded on first use, unloaded when the process ends.
ZnManTools& tools();

}  // namespace binding
