// SPDX-License-Identifier: GPL-3.0-or-later
// quorax-dde: pokes, requests and executes over one DDE conversation, from the command line
// or line by line from standard input.

#include "common/version.h"
#include "dde/dde_client.h"
#include "dde/dde_wire.h"

#include <QCoreApplication>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

constexpr char kDefaultName[] = "QUORAX2";
constexpr char kProgram[] = "quorax-dde";

// The values are the process's exit status, which scripts test, so they must stay in step with the
// text of kUsage.
enum Exit { ExitOk = 0, ExitNotAcknowledged = 1, ExitUsage = 2, ExitNoServer = 3 };

constexpr char kUsage[] =
    "usage: quorax-dde [--service S] [--topic T] poke ITEM TEXT | request ITEM | execute TEXT\n"
    "       quorax-dde --help | --version\n"
    "With no command, one conversation is held and commands are read line by line from\n"
    "standard input (the same words, TEXT being the rest of the line).\n"
    "Defaults: service QUORAX2, topic QUORAX2; \"*\" leaves either open.\n"
    "Exit status: 0 every request acknowledged, 1 a request was not, 2 usage error,\n"
    "3 no server offers the service or the conversation was lost.\n";

// One request, filled either from the program arguments or from an input line. The item stays
// empty for execute, and the text stays empty for request.
struct Command {
    QString word;
    QString item;
    QByteArray text;
};

// NotAcknowledged covers a reply that came but had another code than the command's success code;
// the conversation can go on. Lost means there was no reply at all, and it ends the run.
enum class Outcome { Acknowledged, NotAcknowledged, Lost };

using Send = std::optional<dde::WireReply> (*)(DdeClient&, const Command&);

struct CommandInfo {
    const char* word;
    bool hasItem;
    bool hasText;
    Send send;
    dde::ReplyCode success; // the reply that counts as acknowledged
};

// Both ways of reading a command go by these flags, and run() goes by send and success, so the
// table alone decides which words exist and what they take.
constexpr std::array<CommandInfo, 3> kCommands{{
    {"poke", true, true,
     [](DdeClient& c, const Command& cmd) { return c.poke(cmd.item, cmd.text); },
     dde::ReplyCode::Ack},
    {"request", true, false, [](DdeClient& c, const Command& cmd) { return c.request(cmd.item); },
     dde::ReplyCode::Data},
    {"execute", false, true, [](DdeClient& c, const Command& cmd) { return c.execute(cmd.text); },
     dde::ReplyCode::Ack},
}};

// The match is exact, case included. The result points into the constant table, so it stays valid,
// and is null for an unknown word.
const CommandInfo* findCommand(const QString& word) {
    for (const CommandInfo& c : kCommands) {
        if (word == QLatin1String(c.word))
            return &c;
    }
    return nullptr;
}

void complain(const QString& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.toLocal8Bit().constData());
}

// The word must already have passed findCommand(), since the row is used here without a null
// check; parseLine() and main() both see to that.
Outcome run(DdeClient& client, const Command& cmd) {
    const CommandInfo* info = findCommand(cmd.word);
    const std::optional<dde::WireReply> reply = info->send(client, cmd);
    const bool acknowledged = reply && reply->code == info->success;
    if (!reply) {
        complain(QStringLiteral("conversation lost: %1").arg(client.lastError()));
        return Outcome::Lost;
    }
    // A reply is printed whether or not it counts as success, so the user also sees a refusal.
    // Only the returned outcome tells them apart.
    const QByteArray line = dde::formatReply(*reply);
    std::fwrite(line.constData(), 1, line.size(), stdout);
    // When stdout is a pipe it is buffered in blocks; the flush lets a program driving this tool
    // read each reply before it sends the next line.
    std::fflush(stdout);
    return acknowledged ? Outcome::Acknowledged : Outcome::NotAcknowledged;
}

// One input line: "poke ITEM TEXT", "request ITEM" or "execute TEXT".
std::optional<Command> parseLine(const QByteArray& line, QString* why) {
    // Only the first space separates, so "poke R1 -5 x" gives the word "poke", the item "R1" and
    // the text "-5 x". Further spaces stay in the text.
    const qsizetype space = line.indexOf(' ');
    Command cmd;
    cmd.word = QString::fromUtf8(space < 0 ? line : line.left(space));
    const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
    const CommandInfo* info = findCommand(cmd.word);
    if (!info) {
        *why = QStringLiteral("unknown command \"%1\"").arg(cmd.word);
        return std::nullopt;
    }
    if (info->hasItem) {
        // Without a text the whole rest is the item, and the check below then turns down one with
        // a space in it. "poke R1" is accepted and carries an empty text.
        const qsizetype end = info->hasText ? rest.indexOf(' ') : -1;
        cmd.item = QString::fromUtf8(end < 0 ? rest : rest.left(end));
        if (cmd.item.isEmpty() || (!info->hasText && cmd.item.contains(QLatin1Char(' ')))) {
            *why = QStringLiteral("%1 needs an item").arg(cmd.word);
            return std::nullopt;
        }
        cmd.text = end < 0 ? QByteArray() : rest.mid(end + 1);
    } else {
        cmd.text = rest;
    }
    return cmd;
}

// Returns the status for the whole session: one failed line leaves it at ExitNotAcknowledged even
// if later lines succeed, while a lost conversation ends the loop at once.
int runInteractive(DdeClient& client) {
    int status = ExitOk;
    std::string raw;
    while (std::getline(std::cin, raw)) {
        QByteArray line = QByteArray::fromStdString(raw);
        // getline() strips only the newline, so input with CRLF ends would otherwise carry the
        // '\r' into the item or text.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        QString why;
        const auto cmd = parseLine(line, &why);
        if (!cmd) {
            complain(why);
            status = ExitNotAcknowledged;
            continue;
        }
        const Outcome outcome = run(client, *cmd);
        if (outcome == Outcome::Lost)
            return ExitNoServer;
        if (outcome == Outcome::NotAcknowledged)
            status = ExitNotAcknowledged;
    }
    client.disconnect();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // A server that vanishes must give an error, not kill the tool.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);

    QString service = QLatin1String(kDefaultName);
    QString topic = QLatin1String(kDefaultName);
    int i = 1;
    // Options come before the command, so TEXT may start with '-' (a negative number).
    for (; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return ExitOk;
        }
        if (arg == QLatin1String("--version")) {
            std::printf("%s %s\n", kProgram, QUORAX_VERSION);
            return ExitOk;
        }
        QString* target = arg.startsWith(QLatin1String("--service"))
                              ? &service
                              : (arg.startsWith(QLatin1String("--topic")) ? &topic : nullptr);
        if (!target) {
            if (arg.startsWith(QLatin1Char('-'))) {
                complain(QStringLiteral("unknown option %1").arg(arg));
                std::fputs(kUsage, stderr);
                return ExitUsage;
            }
            // The first word that is not an option is the command, and i stays on it for the
            // parsing below.
            break;
        }
        // Both "--topic=X" and "--topic X" are taken. The split is at the first '=', so
        // "--topic=A=B" gives "A=B".
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            *target = arg.mid(eq + 1);
        } else if (arg == QLatin1String("--service") || arg == QLatin1String("--topic")) {
            if (i + 1 >= argc) {
                complain(QStringLiteral("%1 needs a value").arg(arg));
                return ExitUsage;
            }
            *target = QString::fromLocal8Bit(argv[++i]);
        } else {
            complain(QStringLiteral("unknown option %1").arg(arg));
            return ExitUsage;
        }
    }

    // Stays empty when no command was given, which selects reading from standard input. A command
    // is checked in full before connecting, so a usage error is reported without a server.
    std::optional<Command> single;
    if (i < argc) {
        Command cmd;
        cmd.word = QString::fromLocal8Bit(argv[i]);
        const CommandInfo* info = findCommand(cmd.word);
        const int needed = info ? int(info->hasItem) + int(info->hasText) : 0;
        // For "quorax-dde poke R1 5", argc is 4 and i is 1, leaving 2 arguments for the 2 needed.
        // A text with spaces must therefore be quoted into one argument.
        if (!info || argc - i - 1 != needed) {
            complain(info ? QStringLiteral("wrong number of arguments for %1").arg(cmd.word)
                          : QStringLiteral("unknown command \"%1\"").arg(cmd.word));
            std::fputs(kUsage, stderr);
            return ExitUsage;
        }
        if (info->hasItem)
            cmd.item = QString::fromLocal8Bit(argv[i + 1]);
        // The count is already checked, so the last argument is the text with or without an item
        // before it. Its bytes are passed on without decoding.
        if (info->hasText)
            cmd.text = QByteArray(argv[argc - 1]);
        single = cmd;
    }

    DdeClient client;
    QString err;
    if (!client.connect(service, topic, &err)) {
        complain(err);
        return ExitNoServer;
    }
    if (!single)
        return runInteractive(client);
    const Outcome outcome = run(client, *single);
    if (outcome == Outcome::Lost)
        return ExitNoServer;
    client.disconnect();
    return outcome == Outcome::Acknowledged ? ExitOk : ExitNotAcknowledged;
}
