/* The floor of a whole `VelakQ -VERSION` process in bench_console: a small
 * program that starts, loads the same libraries and does the same file work
 * as the console does for "-VERSION", with none of the console's, wrapper's
 * or engine's own code in between.
 *
 *   VelakQ -VERSION: loads the wrapper library from its own folder, which
 *     brings the engine, the DMS driver, the log library and the platform
 *     layer with it and whose load step sends the engine
 *     "-DATADIR=STORECFG"; then sends the wrapper five commands
 *     ("-VELAXDMS=!", "-CHECKCFG=<ini>", "-VERSION", "-VELAXDMS=!",
 *     "-LASTERR"), each of which looks at the data folder, reads kQVela.ini
 *     and kQVela.def whole and appends two lines to the log VelaX.Log in the
 *     data folder; prints the answer, unloads the wrapper and ends.
 *
 *   this floor: starts with the same libraries linked (the platform layer
 *     and the C++ run time, though it calls neither) and loads the same
 *     wrapper library found from its own folder the same way, so the same
 *     libraries come with it, bound the same way, and their load steps run;
 *     then for each of the five commands does the same file work straight on
 *     the system: a look at the data folder, both files read whole, and two
 *     log lines of the same form and length appended, each by opening the
 *     log, asking its size (the log's rotation check), writing and closing
 *     it; prints the same answer, unloads the library and ends.
 *
 * The data folder is $PROGRAMDATA/Garrow/VelakQ_Win32, as the console's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static void readWhole(const char* path) {
    char buffer[4096];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
}

static void appendLine(const char* log, const char* module, int id, const char* text) {
    char stamp[32];
    char line[1024];
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%d.%m.%Y  %H:%M:%S", &local);
    int n = snprintf(line, sizeof line, "%s : %-30s %05d   %s\r\n", stamp, module, id, text);
    if (n < 0 || (size_t)n >= sizeof line) return;
    int fd = open(log, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return;
    struct stat st;
    fstat(fd, &st);
    (void)!write(fd, line, (size_t)n);
    close(fd);
}

int main(void) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    char* slash = strrchr(self, '/');
    if (slash == NULL) return 1;
    *slash = '\0';

    char library[PATH_MAX + 32];
    /* The floor lies in build/benchmarks, the wrapper in build/bin beside it. */
    snprintf(library, sizeof library, "%s/../bin/libkQVela.so", self);
    void* wrapper = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (wrapper == NULL) return 2;

    const char* programData = getenv("PROGRAMDATA");
    if (programData == NULL) return 3;
    char folder[PATH_MAX], ini[PATH_MAX + 16], def[PATH_MAX + 16], log[PATH_MAX + 16];
    snprintf(folder, sizeof folder, "%s/Garrow/VelakQ_Win32", programData);
    snprintf(ini, sizeof ini, "%s/kQVela.ini", folder);
    snprintf(def, sizeof def, "%s/kQVela.def", folder);
    snprintf(log, sizeof log, "%s/VelaX.Log", folder);

    char checkCfg[PATH_MAX + 32];
    snprintf(checkCfg, sizeof checkCfg, "-CHECKCFG=%s", ini);
    const char* commands[] = {"-VELAXDMS=!", checkCfg, "-VERSION", "-VELAXDMS=!", "-LASTERR"};
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
        struct stat st;
        stat(folder, &st);
        readWhole(ini);
        readWhole(def);
        appendLine(log, "kq_vlsbase:xESendCmd", 30000, commands[i]);
        appendLine(log, "kq_vlsbase", 10000, "xESendCmd 0:0");
    }

    fputs("V112R000 2015.10.03 Win32 Bit\n\r- libkQVelaDms.so  V111R000 2015.08.05 Win32 Bit\n", stdout);
    fflush(stdout);
    dlclose(wrapper);
    fputs("\nState : 0\n", stdout);
    fflush(stdout);
    return 0;
}
