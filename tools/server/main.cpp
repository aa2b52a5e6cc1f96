// SPDX-License-Identifier: GPL-3.0-or-later
// quorax-server: the panel core and its SCPI server without a window, for benches and racks.

#include "common/end_signals.h"
#include "common/version.h"
#include "panel/panel.h"
#include "panel/panel_scpi.h"
#include "scpi/scpi_server.h"
#include "settings/path_text.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Loads one settings file into a Panel and serves that panel to SCPI clients from a Qt event loop
// until a signal comes. parseArguments fills Options or gives an exit status; main then builds the
// profile, the panel, the PanelScpi commands and the scpi::Server in that order, each resting on
// the one before. The last two also call each other through callbacks that hold references, so
// both must live until the loop has ended and the server is closed.
constexpr char kProgram[] = "quorax-server";

enum Exit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

constexpr char kUsage[] =
    "usage: quorax-server [--listen ADDRESS:PORT] [--allow RANGE[,RANGE...]]\n"
    "                     [--folder DIR] SETTINGS-FILE\n"
    "Loads SETTINGS-FILE as the program does, sends nothing, and serves SCPI commands over\n"
    "TCP (the commands of the guide's page on SCPI), for scripts such as PyVISA's\n"
    "TCPIP0::host::5025::SOCKET resources.\n"
    "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:5025; [::1]:5025 for IPv6)\n"
    "  --allow RANGES         the peers served, as addresses or ranges (192.168.1.0/24,\n"
    "                         10.0.0.5, ::1); default: this host's loopback only. Others are\n"
    "                         closed at once and logged. SCPI has no password: open it only\n"
    "                         on a trusted bench network\n"
    "  --folder DIR           where MMEMory loads and stores settings files (default: the\n"
    "                         settings file's folder)\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "Connections, refusals and errors are logged to standard error. SIGTERM or SIGINT ends\n"
    "the server after the command under way.\n"
    "The port is the capture file named by QUORAX_PORT_CAPTURE when that is set, else the\n"
    "adapter of the settings file's [Adapter] section, else the parallel port.\n"
    "Exit status: 0 ended by a signal, 1 the server could not listen, 2 a file or an\n"
    "argument that cannot be used.\n";

// Also serves as the server's log callback. The flush puts each line out at once, which matters
// when the log is followed live.
void say(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    std::fflush(stderr);
}

// Returns the status so that a caller can report and leave in one statement.
int usageError(const std::string& text) {
    say(text);
    std::fprintf(stderr, "Try '%s --help'.\n", kProgram);
    return ExitUsage;
}

struct Options {
    scpi::ServerOptions server;
    // Tells a list given by the user from the default one in server.allow, which the contents
    // alone could not show.
    bool allowGiven = false;
    QString folder;
    QString settingsPath;
};

// Fills o from the command line; returns -1 to run, else the exit status.
int parseArguments(int argc, char** argv, Options& o) {
    std::vector<QString> files;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as file names, and after "--" everything does, so
        // a file whose name starts with a dash can still be given.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(pathFromNative(argv[i]));
            continue;
        }
        // Splits at the first "=" only: "--listen=[::1]:5025" gives the name "--listen" and the
        // value "[::1]:5025". Without one, eq is npos and the name is the whole argument.
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        std::string value;
        // Moves i past a value that stands in its own argument, so the loop does not take it for a
        // file.
        const auto takeValue = [&]() {
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                return true;
            }
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        if (name == "--") {
            optionsEnd = true;
        } else if (name == "--help" || name == "-h") {
            std::fputs(kUsage, stdout);
            return ExitOk;
        } else if (name == "--version") {
            std::printf("%s %s\n", kProgram, QUORAX_VERSION);
            return ExitOk;
        } else if (name == "--listen" || name == "--allow" || name == "--folder") {
            if (!takeValue())
                return usageError("option " + name + " needs a value");
            std::string why;
            if (name == "--listen") {
                const std::optional<scpi::ListenAddress> a = scpi::parseListenAddress(value, &why);
                if (!a)
                    return usageError("--listen: " + why);
                o.server.listen = *a;
            } else if (name == "--allow") {
                const auto ranges = scpi::parseRanges(value, &why);
                if (!ranges)
                    return usageError("--allow: " + why);
                if (!o.allowGiven)
                    o.server.allow.clear();
                o.allowGiven = true;
                o.server.allow.insert(o.server.allow.end(), ranges->begin(), ranges->end());
            } else {
                o.folder = QString::fromLocal8Bit(value.c_str());
                if (!QFileInfo(o.folder).isDir())
                    return usageError("--folder: " + value + " is no folder");
            }
        } else {
            return usageError("unknown option " + arg);
        }
    }
    if (files.size() != 1)
        return usageError(files.empty() ? "no settings file given" : "one settings file only");
    o.settingsPath = files.front();
    // Lies outside the exit codes, which start at 0; main tells "run" from "leave" by the sign.
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parseArguments(argc, argv, o); status >= 0)
        return status;
    QCoreApplication app(argc, argv);

    // As for quorax-send, a file that is not there is an error: a mistyped name must never
    // serve the defaults.
    const Profile settings = Profile::read(o.settingsPath);
    // Anything short of a complete read ends here, before a panel exists or a port is listened on.
    // An empty readError gets a general reason instead.
    if (settings.state() != Profile::ReadState::Complete) {
        say("cannot use the settings file " + o.settingsPath.toStdString() + ": " +
            (settings.readError().isEmpty() ? std::string("no readable regular file")
                                            : settings.readError().toStdString()));
        return ExitUsage;
    }
    Panel panel;
    if (!panel.tableError().isEmpty()) {
        say("the built-in field tables are damaged: " + panel.tableError().toStdString());
        return ExitUsage;
    }
    // A value that cannot be read does not stop the server: the panel has put another in its
    // place, and each such change is logged with the text found and the value used.
    for (const ReplacedValue& r : panel.apply(settings))
        say(QStringLiteral("settings file %1: [%2] %3=%4 cannot be read; %5 is used")
                .arg(o.settingsPath, r.section, r.key, r.text, r.used)
                .toStdString());
    // Only logged; the server still starts and listens.
    if (!panel.adapterProblem().empty())
        say("the adapter cannot carry transfers: " + panel.adapterProblem());

    PanelScpi::Options scpiOptions;
    scpiOptions.version = QStringLiteral(QUORAX_VERSION);
    // Made absolute when taken from the settings file, so a bare name such as "bench.ini" yields
    // the working directory's full path.
    scpiOptions.stateFolder =
        o.folder.isEmpty() ? QFileInfo(o.settingsPath).absolutePath() : o.folder;
    scpiOptions.startSettings = settings;
    PanelScpi commands(panel, scpiOptions);
    commands.accessChanged = [](PanelScpi::Access a) {
        say(a == PanelScpi::Access::Local    ? "back to local"
            : a == PanelScpi::Access::Remote ? "under remote control"
                                             : "under remote control, locked");
    };

    // Built on the table of commands, so it is declared after it and destroyed before it.
    scpi::Server server(commands.table());
    server.log = say;
    // The two objects are joined in both directions here, before listen(), so that no client can
    // be accepted while a callback or the log is still unset.
    server.clientLeaving = [&commands](scpi::Session& s) { commands.sessionEnded(s); };
    commands.operationsEnded = [&server] { server.operationsEnded(); };
    std::string error;
    if (!server.listen(o.server, &error)) {
        say(error);
        return ExitFailed;
    }
    if (!o.allowGiven && o.server.listen.host != "127.0.0.1" && o.server.listen.host != "::1")
        say("only this host's loopback peers are served; name the others with --allow");

    EndSignals endSignals;
    int endedBy = 0;
    // Keeps the signal's number for the last log line and lets exec() return, so the ending runs
    // as ordinary code in main.
    QObject::connect(&endSignals, &EndSignals::ended, &app, [&endedBy](int sig) {
        endedBy = sig;
        QCoreApplication::quit();
    });
    app.exec();
    say(std::string("ending on ") + strsignal(endedBy));
    // Closed while commands still exists, since the callbacks set above reach into it. Ending by a
    // signal is the normal way out, hence status 0.
    server.close();
    return ExitOk;
}
