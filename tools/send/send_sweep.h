// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// quorax-send's frequencies and sweeps: --frequency, --sweep, --list and what goes with them,
// run by the panel core's sweep on an event loop of the tool's own.

#include <QString>

#include <string>

class Panel;
class Profile;

struct SweepCommand {
    enum Kind { None, Frequency, Range, List };
    Kind kind = None;
    QString frequency;            // --frequency F
    QString start, stop, step;    // --sweep START STOP STEP
    QString listPath;             // --list FILE
    QString dwell;                // --dwell T (empty: not given)
    QString reference, spacing;   // --ref, --spacing (empty: the file's [Plan])
    int repeat = 1;               // --repeat N
    bool continuous = false;      // --continuous
    bool skipUnreachable = false; // --skip-unreachable
    bool wordsOnly = false;       // --words
};

// The options' part of --help.
extern const char kSweepUsage[];

// True for the names of the sweep options ("--frequency", "--dwell", ...).
bool isSweepOption(const std::string& name);
// Takes one of the sweep options at argv[*i] (name without "=VALUE", value from it when eq is
// set, else from the arguments that follow; *i moves past what it takes). Returns false when
// name is none of them. On a bad value *error says why.
bool takeSweepOption(const char* name, const char* eq, int argc, char** argv, int* i,
                     SweepCommand& c, QString* error);
// What is wrong with the command as a whole (a dwell without a sweep, ...); empty when fine.
QString sweepCommandProblem(const SweepCommand& c);
// Puts --ref and --spacing into the loaded file's [Plan], in memory only.
void applyPlanOverrides(Profile& profile, const SweepCommand& c);
// Plans and runs the command on the loaded panel; returns the exit status (0 every step went
// out, 1 not every step did, 2 a list or a value that cannot be used: nothing was sent).
// SIGINT and SIGTERM stop the run after the transfer under way.
int runSweepCommand(Panel& panel, const SweepCommand& c);
