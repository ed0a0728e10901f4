// Prompted jobs through drvprint, end to end: the driver starts the prompt
// program, which shows the UI library's dialogs; a script answers them. What
// was typed reaches only its place in the printer stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "winplat/testing.h"

#include "testing/run_tool.h"
#include "testing/scratch.h"
#include "winplat/driver_folder.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunTool;

bool ModelsBuilt() {
    return tooltest::DriverFolderHolds({"LX4535.SPC", "LXC4530.SPC", "LX3020.SPC", "R4KTGC36.so",
                                        "R4KTUI36.so", "R4KTRCA6.so", "YIWQIWA6"});
}
#define SKIP_WITHOUT_MODELS()                                              \
    if (!ModelsBuilt())                                                    \
    GTEST_SKIP() << "sample models, the driver or the prompt program not " \
                    "built"

const std::string kPage = (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_shapes.emf").string();
const std::string kRegprinter = std::string(DRV_BINARY_DIR) + "/tools/regprinter/regprinter";

using tooltest::ReadText;

struct Scratch : tooltest::Scratch {
    Scratch() : tooltest::Scratch("drvprint-prompt") {}
};

// A script whose dialog `templateId` types each (control, text) and clicks
// `click`; message boxes matching `box` get `answer`.
std::string Script(int templateId, const std::vector<std::pair<int, std::string>>& typed,
                   int click = 1, const std::string& box = "", const std::string& answer = "") {
    std::string actions;
    for (const auto& [id, text] : typed)
        actions += "{\"type\": " + std::to_string(id) + ", \"text\": \"" + text + "\"}, ";
    actions += "{\"click\": " + std::to_string(click) + "}";
    std::string s = "{\"dialogs\": [{\"template\": " + std::to_string(templateId) +
                    ", \"actions\": [" + actions + "]}]";
    if (!box.empty())
        s += ", \"messageBoxes\": [{\"match\": \"" + box + "\", \"answer\": \"" + answer + "\"}]";
    return s + "}";
}

struct Job {
    tooltest::Run run;
    std::string stream;
    std::string history;
    fs::perms streamMode = fs::perms::none;  // of OUTPUT, when the job left one
    std::vector<std::string> leftInTemp;     // what the job left in its TMPDIR
};

// The folder the jobs of a scratch folder get as their TMPDIR.
fs::path TempOf(const Scratch& s) {
    return s.dir / "tmp";
}

// Starts the command line `args` (its program first) as a process of its
// own, its output to /dev/null, with `tmp` as its TMPDIR and, where
// `withoutRoot`, no WINPLAT_ROOT of the test's: a job a test stops with a
// signal. The child's pid, or -1.
pid_t StartJob(const std::vector<std::string>& args, const fs::path& tmp,
               bool withoutRoot = false) {
    const std::string tmpdir = "TMPDIR=" + tmp.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0 &&
            !(withoutRoot && std::strncmp(*e, "WINPLAT_ROOT=", 13) == 0))
            env.push_back(*e);
    env.push_back(const_cast<char*>(tmpdir.c_str()));
    env.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    return pid;
}

// OUTPUT as a pipe the test holds open and never drains, one page long: a
// job whose stream is longer fills it and then waits, its work done, with
// the rest of its stream to write and its folders still there. The job
// cannot leave that state by itself, so a test that stops it there stops
// it where it means to, however slow the machine.
class UndrainedOutput {
  public:
    explicit UndrainedOutput(const fs::path& path) {
        if (::mkfifo(path.c_str(), 0600) != 0) return;
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) capacity_ = ::fcntl(fd_, F_SETPIPE_SZ, 4096);
    }
    ~UndrainedOutput() {
        if (fd_ >= 0) ::close(fd_);
    }
    UndrainedOutput(const UndrainedOutput&) = delete;
    UndrainedOutput& operator=(const UndrainedOutput&) = delete;
    bool ready() const { return fd_ >= 0 && capacity_ > 0; }
    // Waits until the job `pid` has filled the pipe: true. False when it
    // ended first (its wait status in *status) or had not filled it after
    // two minutes (it is then killed and waited for).
    bool WaitUntilFull(pid_t pid, int* status) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < until) {
            int queued = 0;
            if (::ioctl(fd_, FIONREAD, &queued) == 0 && queued >= capacity_) return true;
            if (::waitpid(pid, status, WNOHANG) == pid) return false;
            // Only the pace of the looking: what ends the wait is the state.
            ::poll(nullptr, 0, 5);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, status, 0);
        return false;
    }

  private:
    int fd_ = -1;
    int capacity_ = -1;
};

// What a sandbox's queue lists for its printer (regprinter --jobs).
std::string Queue(const fs::path& box, const std::string& printer) {
    const tooltest::Run r = RunTool(kRegprinter, {"--root", box.string(), "--jobs", printer});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}

// The job runs with a TMPDIR of its own, so that what it leaves there is
// seen.
// `asAnother`: run by a user other than the scratch folder's (nobody, for
// the superuser, who reads any folder), who may reach the folder and use
// the TMPDIR.
Job Print(const Scratch& s, const std::vector<std::string>& options, const std::string& script,
          bool asAnother = false) {
    std::vector<std::string> args = {"TMPDIR=" + TempOf(s).string(), DRVPRINT_EXE};
    args.insert(args.end(), options.begin(), options.end());
    std::string scriptPath;
    if (!script.empty()) {
        scriptPath = s.Write("answers.json", script);
        args.insert(args.end(), {"--ui-script", scriptPath});
    }
    const std::string out = (s.dir / "job.prn").string();
    fs::remove(out);
    fs::remove(s.dir / "answers.history.json");
    fs::remove_all(TempOf(s));
    fs::create_directories(TempOf(s));
    args.insert(args.end(), {"--mode", "vector", "-o", out, kPage});
    if (asAnother) {
        fs::permissions(s.dir, fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        fs::permissions(TempOf(s), fs::perms::all);
        if (::geteuid() == 0)
            args.insert(args.begin(),
                        {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env"});
    }
    Job j;
    j.run = RunTool(asAnother && ::geteuid() == 0 ? "/usr/bin/setpriv" : "/usr/bin/env", args);
    j.stream = ReadText(out);
    j.history = ReadText(s.dir / "answers.history.json");
    std::error_code ec;
    if (fs::exists(out, ec)) j.streamMode = fs::status(out, ec).permissions();
    for (const auto& e : fs::recursive_directory_iterator(TempOf(s), ec))
        j.leftInTemp.push_back(e.path().string());
    return j;
}

// A user of a new sandbox `root` (printer on LX4535) stores a Secure Mailbox
// job type on the Job Type page, with box `box` and password 73190542, as
// sheetshot --root does; its pictures go to `sheets` in the scratch folder.
tooltest::Run StoreSecureMailbox(const Scratch& s, const fs::path& root, const std::string& box,
                                 const std::string& sheets) {
    const std::string steps =
        R"({"steps": [{"page": "Job Type"}, {"click": 262}, {"click": 266}, {"type": 270, "text": ")" +
        box + R"("}, {"type": 272, "text": "73190542"}]})";
    return RunTool(SHEETSHOT_EXE, {"--model", "LX4535", "--root", root.string(), "--steps",
                                   s.Write("secure.json", steps), (s.dir / sheets).string()});
}

// After a job that printed `secrets`: the stream is its owner's alone, the
// job left nothing in its TMPDIR, and no file but the stream and the
// script that typed them (the user's own, answers.json) holds one in clear.
void ExpectSecretsOnlyInTheStream(const Scratch& s, const Job& j,
                                  const std::vector<std::string>& secrets) {
    EXPECT_EQ(j.streamMode, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(j.leftInTemp.empty()) << j.leftInTemp.front();
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(s.dir, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || name == "job.prn" || name == "answers.json") continue;
        const std::string text = ReadText(e.path());
        for (const std::string& secret : secrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << e.path();
    }
    for (const std::string& secret : secrets) {
        EXPECT_EQ(j.run.err.find(secret), std::string::npos) << secret;
        EXPECT_EQ(j.run.out.find(secret), std::string::npos) << secret;
    }
}

TEST(DrvprintPrompts, AnsweredPromptsReachTheirStreamFields) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::string script;
        std::vector<std::string> inStream;   // PJL text the job must carry
        std::vector<std::string> inHistory;  // what the history shows
    } cases[] = {
        {"secure mailbox PIN",
         {"--model", "LX4535", "--job-type", "secure", "--ask", "ids"},
         Script(1350, {{1352, "B-_12"}, {1354, "73190542"}}),
         {"@PJL SET HOLDKEY=\"73190542\"", "USERID=\"B-_12\""},
         {"\"template\": 1350", "Secure Mailbox"}},
        {"mailbox user ID after a refused short one",
         {"--model", "LX4535", "--job-type", "mailbox", "--ask", "ids"},
         "{\"dialogs\": [{\"template\": 1350, \"actions\": [{\"type\": 1352, \"text\": "
         "\"ab12\"}, {\"click\": 1}, {\"type\": 1352, \"text\": \"cd34\"}, {\"click\": 1}]}], "
         "\"messageBoxes\": [{\"match\": \"digit\", \"answer\": \"IDOK\"}]}",
         {"USERID=\"ab12cd34\""},
         {"Please enter a 8 digit User ID."}},
        {"department code",
         {"--model", "LX4535", "--ask", "dept"},
         Script(1360, {{1362, "4711"}}),
         {"4711"},
         {"\"template\": 1360"}},
        {"combined prompt",
         {"--model", "LXC4530", "--job-type", "mailbox", "--ask", "ids,dept"},
         Script(1370, {{1374, "ab12cd34"}, {1383, "4711"}}),
         {"USERID=\"ab12cd34\"", "4711"},
         {"\"template\": 1370", "Job Type ( Mailbox )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Job j = Print(s, c.options, c.script);
        EXPECT_EQ(j.run.code, 0) << j.run.err;
        for (const std::string& text : c.inStream)
            EXPECT_NE(j.stream.find(text), std::string::npos) << text;
        for (const std::string& text : c.inHistory)
            EXPECT_NE(j.history.find(text), std::string::npos) << text << "\n" << j.history;
        // The secrets are in the stream and the script only.
        ExpectSecretsOnlyInTheStream(s, j, {"73190542", "ab12cd34", "4711"});
    }
}

// A sample model's description, from which its data file is built.
nlohmann::json Description(const std::string& model) {
    std::string file = model;
    for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::ifstream in(fs::path(DRV_SOURCE_DIR) / "models" / (file + ".json"));
    return nlohmann::json::parse(in);
}

unsigned Number(const nlohmann::json& v) {
    return v.is_string() ? static_cast<unsigned>(std::stoul(v.get<std::string>(), nullptr, 0))
                         : v.get<unsigned>();
}

// Every job type on each sample model, with and without --ask ids, as a user
// meets it: a type the model offers can be chosen on its Job Type page and
// prints with its hold attributes in the stream; any other cannot be chosen
// there, and drvprint refuses it (exit 2, nothing written) instead of
// printing an ordinary job whose pages anyone could take from the tray. A
// hold job whose stream would carry an ID or password the type asks for
// empty is refused too, unless it is asked at print time. What each type
// asks, and when, is the model's: the expectations follow its job-type
// record's flags (0x2 the ID asked, 0x4 the password; 0x80 asked at print
// time, with 0x100 only when --ask ids says so).
TEST(DrvprintPrompts, JobTypesAreCarriedOutOrRefused) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    // What each type's stream carries from the fields: the check job's user
    // ID (on models with mailboxes, as these are), the mailbox's user ID,
    // the secure mailbox's box ID and password, confidential print's
    // password; memory and confidential print name the public box instead.
    struct Type {
        const char* name;
        int number;
        const char* record;  // the key of its record in the description
        const char* hold;
        bool idCarried, passwordCarried;
    } const types[] = {
        {"check", 1, "jobCheckThenPrint", "SET HOLD=PROOF", true, false},
        {"mailbox", 2, "jobMailbox", "SET HOLD=STORE", true, false},
        {"secure", 3, "jobSecureMailbox", "SET HOLD=SECURE", true, true},
        {"memory", 4, "jobMemoryPrint", "SET HOLD=STORE", false, false},
        {"confidential", 5, "jobConfidentialPrint", "SET HOLD=SECURE", false, true},
    };
    // The ID prompt of each model: its dialog and its two edits (LXC4530
    // asks in its combined prompt).
    struct Model {
        const char* name;
        int prompt, idEdit, passwordEdit;
    } const models[] = {
        {"LX4535", 1350, 1352, 1354}, {"LXC4530", 1370, 1374, 1375}, {"LX3020", 1350, 1352, 1354}};
    // The Job Type page, walked as a user would: the Job Type box, then the
    // type's button (263 + type), the sheet cancelled after.
    auto choose = [&s](const std::string& model, const std::vector<int>& types) {
        std::string steps = "{\"steps\": [{\"page\": \"Job Type\"}, {\"click\": 262}";
        for (int type : types) steps += ", {\"click\": " + std::to_string(263 + type) + "}";
        steps += ", {\"cancel\": true}]}";
        return RunTool(SHEETSHOT_EXE, {"--model", model, "--steps", s.Write("steps.json", steps),
                                       (s.dir / "sheet").string()});
    };
    auto has = [](const std::string& text, const std::string& what) {
        return text.find(what) != std::string::npos;
    };
    std::map<std::string, std::vector<int>> chosen;  // by model: the offered types
    for (const Model& m : models) {
        const nlohmann::json description = Description(m.name);
        const bool pjl = description.contains("pjlItems") &&
                         description["pjlItems"].contains("items") &&
                         !description["pjlItems"]["items"].empty();
        for (bool ask : {false, true}) {
            SCOPED_TRACE(std::string(m.name) + " none" + (ask ? " --ask ids" : ""));
            std::vector<std::string> options = {"--model", m.name, "--job-type", "none"};
            if (ask) options.insert(options.end(), {"--ask", "ids"});
            const Job j = Print(s, options, "");
            EXPECT_EQ(j.run.code, ask ? 2 : 0) << j.run.err;
            if (ask) {
                EXPECT_TRUE(has(j.run.err, "--ask ids needs a --job-type")) << j.run.err;
                continue;
            }
            // A model without PJL items carries no job type at all.
            EXPECT_EQ(has(j.stream, "@PJL SET HOLD=OFF\r\n"), pjl);
        }
        for (const Type& t : types) {
            const nlohmann::json record =
                description.contains(t.record) ? description[t.record] : nlohmann::json();
            const unsigned flags = record.is_null() ? 0 : Number(record["flags"]);
            if (!(flags & 0x1)) {
                SCOPED_TRACE(std::string(m.name) + " " + t.name + " not offered");
                for (bool ask : {false, true}) {
                    std::vector<std::string> options = {"--model", m.name, "--job-type", t.name};
                    if (ask) options.insert(options.end(), {"--ask", "ids"});
                    const Job j = Print(s, options, "");
                    EXPECT_EQ(j.run.code, 2) << j.run.err;
                    EXPECT_TRUE(has(j.run.err,
                                    std::string("the model does not offer --job-type ") + t.name))
                        << j.run.err;
                    EXPECT_FALSE(fs::exists(s.dir / "job.prn")) << "nothing is written";
                }
                const tooltest::Run page = choose(m.name, {t.number});
                EXPECT_EQ(page.code, 1) << "the page offers it";
                EXPECT_TRUE(has(page.err, "refused")) << page.err;
                continue;
            }
            chosen[m.name].push_back(t.number);
            const bool noFields = flags & 0x40;
            const bool idAsked = (flags & 0x2) && !noFields,
                       passwordAsked = (flags & 0x4) && !noFields;
            const bool askable = (flags & 0x6) && (flags & 0x80);
            // Values the prompt's rules take: the record's lengths.
            const std::string id =
                std::string("ab12cd34ef56gh78").substr(0, Number(record["idLength"]));
            const std::string password =
                std::string("7319054286420975").substr(0, Number(record["passwordLength"]));
            for (bool ask : {false, true}) {
                SCOPED_TRACE(std::string(m.name) + " " + t.name + (ask ? " --ask ids" : ""));
                const bool prompted = askable && (!(flags & 0x100) || ask);
                std::vector<std::pair<int, std::string>> typed;
                if (prompted && idAsked) typed.emplace_back(m.idEdit, id);
                if (prompted && passwordAsked) typed.emplace_back(m.passwordEdit, password);
                std::vector<std::string> options = {"--model", m.name, "--job-type", t.name};
                if (ask) options.insert(options.end(), {"--ask", "ids"});
                const Job j = Print(s, options, Script(m.prompt, typed));
                if (ask && !askable) {
                    EXPECT_EQ(j.run.code, 2) << j.run.err;
                    EXPECT_TRUE(has(j.run.err, std::string("does not offer --ask ids with "
                                                           "--job-type ") +
                                                   t.name))
                        << j.run.err;
                    EXPECT_FALSE(fs::exists(s.dir / "job.prn"));
                    continue;
                }
                const bool idMissing = !prompted && idAsked && t.idCarried;
                const bool passwordMissing = !prompted && passwordAsked && t.passwordCarried;
                if (idMissing || passwordMissing) {
                    EXPECT_EQ(j.run.code, 2) << j.run.err;
                    const std::string field = t.number == 3 ? "box ID" : "user ID";
                    const std::string missing = idMissing && passwordMissing
                                                    ? field + " and password"
                                                : idMissing ? field
                                                            : std::string("password");
                    // A type never asked at print time is offered: its IDs
                    // come from its user's stored settings, which a job's own
                    // printer has none of.
                    EXPECT_TRUE(has(j.run.err, askable
                                                   ? std::string("does not offer --job-type ") +
                                                         t.name + " without its " + missing + ":"
                                                   : std::string("--job-type ") + t.name +
                                                         " would send its " + missing + " empty:"))
                        << j.run.err;
                    EXPECT_TRUE(
                        has(j.run.err, askable ? "must be asked at print time (--ask ids)"
                                               : "the model does not ask it at print time, and the "
                                                 "driver takes it only from its user's stored "
                                                 "settings"))
                        << j.run.err;
                    if (!askable) {
                        EXPECT_FALSE(has(j.run.err, "does not offer")) << j.run.err;
                        EXPECT_TRUE(has(j.run.err, "print with --root")) << j.run.err;
                    }
                    EXPECT_FALSE(fs::exists(s.dir / "job.prn")) << "nothing is written";
                    continue;
                }
                ASSERT_EQ(j.run.code, 0) << j.run.err;
                EXPECT_TRUE(has(j.stream, std::string("@PJL ") + t.hold + "\r\n"));
                const std::string idLine =
                    t.idCarried ? "SET USERID=\"" + (prompted && idAsked ? id : "") + "\""
                                : "SET USERID=\"PUBLIC\"";
                EXPECT_TRUE(has(j.stream, "@PJL " + idLine + "\r\n")) << idLine;
                if (t.passwordCarried) {
                    const std::string line =
                        "SET HOLDKEY=\"" + (prompted && passwordAsked ? password : "") + "\"";
                    EXPECT_TRUE(has(j.stream, "@PJL " + line + "\r\n")) << line;
                } else {
                    EXPECT_FALSE(has(j.stream, "HOLDKEY"));
                }
                EXPECT_EQ(has(j.history, "\"template\": " + std::to_string(m.prompt)), prompted)
                    << j.history;
                ExpectSecretsOnlyInTheStream(s, j, {id, password});
            }
        }
    }
    // Each model's offered types, one after the other on its page.
    for (const auto& [model, offered] : chosen) {
        SCOPED_TRACE(model + "'s Job Type page");
        const tooltest::Run page = choose(model, offered);
        EXPECT_EQ(page.code, 0) << page.err;
    }
}

// What the Job Type page stores prints: a user of a sandbox's printer
// chooses each offered job type with its IDs left empty, "Input when
// printing" ticked where the page lets it be or not, and presses OK; settings
// the page takes are a job drvprint --root prints (the IDs typed into the
// prompt where the driver asks them), and the page refuses every other,
// storing nothing, so that no stored job type is one that can never print.
TEST(DrvprintPrompts, WhatTheJobTypePageStoresPrints) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    struct Model {
        const char* name;
        int prompt, idEdit, passwordEdit;
    } const models[] = {{"LX4535", 1350, 1352, 1354}, {"LXC4530", 1370, 1374, 1375}};
    const char* const records[] = {"",
                                   "jobCheckThenPrint",
                                   "jobMailbox",
                                   "jobSecureMailbox",
                                   "jobMemoryPrint",
                                   "jobConfidentialPrint"};
    int stored = 0, refused = 0;
    for (const Model& m : models) {
        const nlohmann::json description = Description(m.name);
        for (int type = 1; type <= 5; ++type) {
            const nlohmann::json& record = description[records[type]];
            for (const bool tick : {false, true}) {
                SCOPED_TRACE(std::string(m.name) + " " + records[type] + (tick ? ", ticked" : ""));
                const fs::path box = s.dir / (std::string(m.name) + "-" + std::to_string(type) +
                                              (tick ? "-ticked" : ""));
                std::string steps = R"({"steps": [{"page": "Job Type"}, {"click": 262}, )"
                                    R"({"click": )" +
                                    std::to_string(263 + type) + "}";
                if (tick) steps += R"(, {"click": 287})";
                steps += "]}";
                const tooltest::Run sheet = RunTool(
                    SHEETSHOT_EXE, {"--model", m.name, "--root", box.string(), "--steps",
                                    s.Write("steps.json", steps), (box / "shown").string()});
                if (sheet.code != 0) {
                    ++refused;
                    EXPECT_EQ(sheet.code, 1) << sheet.err;
                    EXPECT_TRUE(sheet.err.find("OK refused") != std::string::npos ||
                                sheet.err.find("step 4 refused") != std::string::npos)
                        << sheet.err;
                    continue;
                }
                ++stored;
                // What the prompt takes, where the driver shows it.
                const unsigned flags = Number(record["flags"]);
                std::vector<std::pair<int, std::string>> typed;
                if (flags & 0x2)
                    typed.emplace_back(
                        m.idEdit,
                        std::string("ab12cd34ef56gh78").substr(0, Number(record["idLength"])));
                if (flags & 0x4)
                    typed.emplace_back(m.passwordEdit,
                                       std::string("7319054286420975")
                                           .substr(0, Number(record["passwordLength"])));
                const Job j = Print(s, {"--root", box.string()}, Script(m.prompt, typed));
                EXPECT_EQ(j.run.code, 0) << j.run.err;
                EXPECT_NE(j.stream.find("@PJL SET HOLD="), std::string::npos);
            }
        }
    }
    EXPECT_GT(stored, 0);
    EXPECT_GT(refused, 0);
}

// A job type whose model record needs a unit (here a hard disk) that the
// printer does not have installed: the printer's DC drops the type, and the
// job would print openly; it is refused, naming the unit it needs.
TEST(DrvprintPrompts, JobTypeNeedingAUnitNotInstalledIsRefused) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    std::ifstream in(fs::path(DRV_SOURCE_DIR) / "models" / "lx4535.json");
    nlohmann::ordered_json model = nlohmann::ordered_json::parse(in);
    model["jobSecureMailbox"]["requirements"] = 1;
    const std::string source = s.Write("hdd.json", model.dump());
    const std::string data = (s.dir / "HDD.SPC").string();
    ASSERT_EQ(RunTool(std::string(DRV_BINARY_DIR) + "/tools/modelc/modelc", {source, data}).code,
              0);
    struct Case {
        const char* type;
        int code;
        const char* said;  // in the error output
    } cases[] = {
        {"secure", 2,
         "the model does not offer --job-type secure without a hard disk, which the printer does "
         "not have installed"},
        {"mailbox", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Both ask their IDs at print time: the unit alone decides.
        const Job j = Print(s, {"--model", data, "--job-type", c.type, "--ask", "ids"},
                            Script(1350, {{1352, "ab12cd34"}, {1354, "73190542"}}));
        EXPECT_EQ(j.run.code, c.code) << j.run.err;
        EXPECT_NE(j.run.err.find(c.said), std::string::npos) << j.run.err;
        if (c.code == 2) {
            EXPECT_EQ(j.run.err.find("with the other options"), std::string::npos) << j.run.err;
            EXPECT_FALSE(fs::exists(s.dir / "job.prn"));
        } else {
            EXPECT_NE(j.stream.find("@PJL SET HOLD=STORE\r\n"), std::string::npos);
        }
    }
}

TEST(DrvprintPrompts, CancelledOrUnansweredPromptsSendNothing) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    // A sandbox whose printer's user has the secure mailbox's IDs asked at
    // print time, and a job its queue holds already.
    const fs::path asker = s.dir / "asker";
    const tooltest::Run sheet = RunTool(
        SHEETSHOT_EXE, {"--model", "LX4535", "--root", asker.string(), "--steps",
                        s.Write("ask.json",
                                R"({"steps": [{"page": "Job Type"}, {"click": 262}, {"click": 266},
                     {"click": 287}]})"),
                        (s.dir / "sheet").string()});
    ASSERT_EQ(sheet.code, 0) << sheet.err;
    const Job answered =
        Print(s, {"--root", asker.string()}, Script(1350, {{1352, "B-_12"}, {1354, "73190542"}}));
    ASSERT_EQ(answered.run.code, 0) << answered.run.err;
    ASSERT_EQ(Queue(asker, "Office Printer").size(), 2u) << "one job";
    // Each job says which prompt stopped it, by its caption, and a job
    // without a script says how to answer one.
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::string script;
        const char* prompt;  // the caption of the prompt cancelled
        // The message the prompt showed last, as the refusal names it (""
        // for none: the refusal names no message).
        const char* said = "";
    } cases[] = {
        {"cancel",
         {"--model", "LX4535", "--job-type", "secure", "--ask", "ids"},
         Script(1350, {}, 2),
         "Secure Mailbox"},
        // An answer the prompt refused, the script's actions then at an end.
        {"an ID the prompt refused",
         {"--model", "LX4535", "--job-type", "mailbox", "--ask", "ids"},
         Script(1350, {{1352, "1234"}}),
         "Mailbox",
         "Please enter a 8 digit User ID."},
        {"a refused ID, then cancel",
         {"--model", "LX4535", "--job-type", "mailbox", "--ask", "ids"},
         "{\"dialogs\": [{\"template\": 1350, \"actions\": [{\"type\": 1352, \"text\": "
         "\"1234\"}, {\"click\": 1}, {\"click\": 2}]}]}",
         "Mailbox",
         "Please enter a 8 digit User ID."},
        {"no script",
         {"--model", "LX4535", "--job-type", "secure", "--ask", "ids"},
         "",
         "Secure Mailbox"},
        {"combined, no script",
         {"--model", "LXC4530", "--job-type", "mailbox", "--ask", "ids"},
         "",
         "Input Job Type"},
        {"combined, cancel",
         {"--model", "LXC4530", "--job-type", "mailbox", "--ask", "ids"},
         Script(1370, {}, 2),
         "Input Job Type"},
        {"confidential asks without --ask on LX4535",
         {"--model", "LX4535", "--job-type", "confidential"},
         "",
         "Confidential Print"},
        // The job its user cancelled leaves the sandbox's queue as the job
        // found it, as the spooler drops a cancelled job.
        {"cancel on a sandbox's printer",
         {"--root", asker.string()},
         Script(1350, {}, 2),
         "Secure Mailbox"},
        {"no script on a sandbox's printer", {"--root", asker.string()}, "", "Secure Mailbox"},
        // --ask that asks what its user's settings ask already is taken.
        {"the ask its user's settings make, cancelled",
         {"--root", asker.string(), "--ask", "ids"},
         Script(1350, {}, 2),
         "Secure Mailbox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool root = c.options[0] == "--root";
        const std::string queued = root ? Queue(asker, "Office Printer") : "";
        const Job j = Print(s, c.options, c.script);
        EXPECT_EQ(j.run.code, 1) << j.run.err;
        EXPECT_NE(j.run.err.find("no spooler job received bytes"), std::string::npos) << j.run.err;
        const std::string said =
            *c.said ? " after its last message, \"" + std::string(c.said) + "\"" : std::string();
        EXPECT_NE(j.run.err.find("the prompt \"" + std::string(c.prompt) + "\" was cancelled" +
                                 said + (c.script.empty() ? " (" : ";")),
                  std::string::npos)
            << j.run.err;
        EXPECT_EQ(j.run.err.find("without --ui-script every prompt is cancelled: give its answers "
                                 "in a script file with --ui-script FILE") != std::string::npos,
                  c.script.empty())
            << j.run.err;
        EXPECT_TRUE(j.stream.empty());
        if (!c.script.empty()) {
            EXPECT_NE(j.history.find("\"template\""), std::string::npos);
        }
        if (root) {
            EXPECT_EQ(Queue(asker, "Office Printer"), queued) << "the queue holds what it held";
        }
    }
    // Confidential print on LXC4530 asks only when --ask ids says so: without
    // it the password would go out empty, and the job is refused.
    const Job plain = Print(s, {"--model", "LXC4530", "--job-type", "confidential"}, "");
    EXPECT_EQ(plain.run.code, 2) << plain.run.err;
    EXPECT_NE(plain.run.err.find("without its password"), std::string::npos) << plain.run.err;
    // That no named memory of a job is left behind is the platform's and the
    // driver's tests' to show: /dev/shm is shared with every test running
    // beside this one.
}

// What a prompt left unanswered does depends on the prompt, and the help says
// which: the combined prompt has a Cancel, and the job is not printed; the
// department prompt alone has none, and the job prints without the
// department ID. (An unanswered ID prompt is above.)
TEST(DrvprintPrompts, UnansweredPromptsDoWhatTheHelpSays) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    struct Case {
        const char* label;
        std::vector<std::string> options;
        bool printed;
    } cases[] = {
        {"the combined prompt asking the department ID",
         {"--model", "LXC4530", "--ask", "dept"},
         false},
        {"the department prompt", {"--model", "LX4535", "--ask", "dept"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Job j = Print(s, c.options, "");
        EXPECT_EQ(j.run.code, c.printed ? 0 : 1) << j.run.err;
        EXPECT_EQ(!j.stream.empty(), c.printed);
        EXPECT_EQ(j.stream.find("@DEPT="), std::string::npos);
    }
    const tooltest::Run help = RunTool(DRVPRINT_EXE, {"--help"});
    EXPECT_EQ(help.code, 0);
    std::string text = help.out;
    for (char& ch : text)
        if (ch == '\n') ch = ' ';
    for (const char* says :
         {"the job type's ID prompt and the combined prompt (IDs and department ID in one, "
          "LXC4530) have a Cancel, and a job whose prompt is cancelled or fails leaves OUTPUT "
          "as it was (makes none where there was none) and exits 1",
          "the department prompt alone (LX4535, LX3020) has no Cancel, and a job whose "
          "department ID was not given prints without it",
          "A hold job is never sent with an ID or a password it asks for empty",
          "a type whose model asks it every time asks by itself (confidential print on LX4535)"})
        EXPECT_NE(text.find(says), std::string::npos) << says << "\n" << help.out;
}

// A /proc file of a process, "" once the process is gone: one that ends
// between the open and the read fails the read (ESRCH), which a stream
// throws from.
std::string ReadProcFile(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) text.clear();
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// The children of the process `parent` the system stopped (SIGSTOP).
std::vector<pid_t> StoppedChildren(pid_t parent) {
    std::vector<pid_t> stopped;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const std::string stat = ReadProcFile(e.path() / "stat");
        // "pid (name) state ppid ...": the name ends at the last ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size()) continue;
        if (stat[close + 2] == 'T' && std::atol(stat.c_str() + close + 4) == parent)
            stopped.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return stopped;
}

// Whether the process `pid` has ended (gone, or a zombie no one waited for).
bool Ended(pid_t pid) {
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// A job stopped by SIGTERM, SIGINT or SIGHUP (a closed terminal) removes
// everything it made and ends by that signal: nothing is left in its TMPDIR
// and none of its named shared memory, where the job-information block holds
// what was typed at the prompt. Stopped while its sandbox holds the
// owner-only copy of the dialog script (the IDs to type in it), or while the
// prompt program runs. A job killed outright (SIGKILL) cleans up nothing: the
// next drvprint removes what it left.
TEST(DrvprintPrompts, AJobStoppedByASignalLeavesNoSandbox) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string script =
        s.Write("answers.json", Script(1350, {{1352, "B-_12"}, {1354, "73190542"}}));
    const fs::path out = s.dir / "job.prn";
    // A driver folder whose prompt program stops itself as it starts: the
    // job is then in its prompt, and stays there until it is stopped.
    const fs::path halting = s.dir / "halting-driver";
    ASSERT_FALSE(drvfolder::CopyDriverFolder(DRV_DRIVER_DIR, halting.string()).empty());
    fs::remove(halting / "YIWQIWA6");
    s.Write("halting-driver/YIWQIWA6", "#!/bin/sh\nkill -STOP $$\nexec \"" +
                                           (fs::path(DRV_DRIVER_DIR) / "YIWQIWA6").string() +
                                           "\" \"$@\"\n");
    fs::permissions(halting / "YIWQIWA6", fs::perms::owner_all);
    struct Case {
        const char* label;
        int sig;
        bool inThePrompt;
    } const cases[] = {
        {"SIGTERM while it writes OUTPUT", SIGTERM, false},
        {"SIGINT while it writes OUTPUT", SIGINT, false},
        {"SIGHUP while it writes OUTPUT", SIGHUP, false},
        {"SIGTERM in the prompt", SIGTERM, true},
        {"SIGINT in the prompt", SIGINT, true},
        {"SIGHUP in the prompt", SIGHUP, true},
        {"SIGKILL while it writes OUTPUT", SIGKILL, false},
        {"SIGKILL in the prompt", SIGKILL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(TempOf(s));
        fs::create_directories(TempOf(s));
        fs::remove(out);
        std::vector<std::string> args = {DRVPRINT_EXE, "--model", "LX4535", "--job-type",
                                         "secure",     "--ask",   "ids",    "--ui-script",
                                         script,       "-o",      out,      kPage};
        if (c.inThePrompt) args.insert(args.begin() + 1, {"--driver-dir", halting.string()});
        std::unique_ptr<UndrainedOutput> output;
        if (!c.inThePrompt) {
            output = std::make_unique<UndrainedOutput>(out);
            ASSERT_TRUE(output->ready());
        }
        const pid_t pid = StartJob(args, TempOf(s));
        ASSERT_GE(pid, 0);
        int status = 0;
        std::vector<pid_t> prompt;
        if (c.inThePrompt) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            bool ended = false;
            while (prompt.empty() && !ended && std::chrono::steady_clock::now() < until) {
                prompt = StoppedChildren(pid);
                ended = prompt.empty() && ::waitpid(pid, &status, WNOHANG) == pid;
                // Only the pace of the looking: what ends the wait is the state.
                if (prompt.empty() && !ended) ::poll(nullptr, 0, 5);
            }
            if (prompt.empty()) {
                if (!ended) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                }
                ADD_FAILURE() << "the job never started its prompt (" << status << ")";
                continue;
            }
        } else if (!output->WaitUntilFull(pid, &status)) {
            ADD_FAILURE() << "the job never wrote its stream (ended: " << status << ")";
            continue;
        }
        // The job's sandboxes (the process's own and the job's), and the
        // named memory of each.
        std::vector<std::string> roots;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(TempOf(s), ec))
            roots.push_back(fs::canonical(e.path(), ec).string());
        const auto namedMemory = [&roots] {
            std::vector<std::string> names;
            for (const std::string& root : roots)
                for (const std::string& name : winplat::test::NamedMemoryOf(root))
                    names.push_back(name);
            return names;
        };
        fs::path copy;
        for (const auto& e : fs::recursive_directory_iterator(TempOf(s), ec))
            if (e.path().filename() == "ui.script") copy = e.path();
        if (c.inThePrompt) {
            EXPECT_FALSE(namedMemory().empty()) << "the prompt has no job-information block";
        } else {
            EXPECT_FALSE(copy.empty()) << "the job's sandbox holds no copy of its script";
        }
        if (!copy.empty()) {
            EXPECT_EQ(fs::status(copy, ec).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        ::kill(pid, c.sig);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
        if (c.sig == SIGKILL) {
            // Its prompt program, left stopped, is ended as a user would end
            // it; then the next job runs.
            for (pid_t p : prompt) ::kill(p, SIGKILL);
            for (pid_t p : prompt)
                for (int i = 0; i < 24000 && !Ended(p); ++i) ::poll(nullptr, 0, 5);
            const tooltest::Run next =
                RunTool("/usr/bin/env", {"TMPDIR=" + TempOf(s).string(), DRVPRINT_EXE, "--model",
                                         "LX4535", "-o", (s.dir / "next.prn").string(), kPage});
            EXPECT_EQ(next.code, 0) << next.err;
        }
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(TempOf(s), ec))
            left.push_back(e.path().string());
        EXPECT_TRUE(left.empty()) << left.front();
        const std::vector<std::string> memory = namedMemory();
        EXPECT_TRUE(memory.empty()) << memory.front();
        if (!c.inThePrompt) {
            EXPECT_TRUE(fs::is_fifo(out, ec)) << "OUTPUT stays the pipe it was";
        } else {
            EXPECT_FALSE(fs::exists(out, ec)) << "no OUTPUT was made";
        }
    }
}

// A signal at any point of a prompted job, the prompt program running or
// not: the job stops writing before its sandbox is removed, so that nothing
// is left in its TMPDIR, and OUTPUT is the whole stream or absent, never a
// part of it.
TEST(DrvprintPrompts, ASignalAtAnyPointOfTheJobLeavesNothing) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const std::string script =
        s.Write("answers.json", Script(1350, {{1352, "B-_12"}, {1354, "73190542"}}));
    const std::string out = (s.dir / "job.prn").string();
    const std::vector<std::string> args = {
        DRVPRINT_EXE,  "--model", "LX4535", "--job-type", "secure", "--ask", "ids",
        "--ui-script", script,    "-o",     out,          kPage,    kPage,   kPage};
    // The whole stream, for what a stopped job may leave.
    fs::create_directories(TempOf(s));
    const tooltest::Run whole =
        RunTool("/usr/bin/env", std::vector<std::string>(args.begin(), args.end()));
    ASSERT_EQ(whole.code, 0) << whole.err;
    const std::string stream = ReadText(out);
    // Each signal after the sandbox is made, at points spread over the job.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        for (int afterMs : {0, 10, 40, 120}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " " + std::to_string(afterMs) + " ms in");
            fs::remove_all(TempOf(s));
            fs::create_directories(TempOf(s));
            fs::remove(out);
            const pid_t pid = StartJob(args, TempOf(s));
            ASSERT_GE(pid, 0);
            bool made = false;
            for (int i = 0; i < 20000 && !made; ++i) {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(TempOf(s), ec))
                    made = made || e.path().filename().string().rfind("drvprint-", 0) == 0;
                if (!made) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            ::kill(pid, sig);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // A job that ended before the signal came ends well.
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == sig) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                << status;
            std::error_code ec;
            std::vector<std::string> left;
            for (const auto& e : fs::recursive_directory_iterator(TempOf(s), ec))
                left.push_back(e.path().string());
            EXPECT_TRUE(left.empty()) << left.front();
            const std::string got = ReadText(out);
            // Each job's stream differs in its time and job number, not in
            // its size or its end.
            const auto tail = [](const std::string& t) {
                return t.substr(t.size() - std::min<size_t>(t.size(), 16));
            };
            EXPECT_TRUE(got.empty() || (got.size() == stream.size() && tail(got) == tail(stream)))
                << got.size() << " of " << stream.size();
            for (const auto& e : fs::directory_iterator(s.dir, ec))
                EXPECT_NE(e.path().filename().string().rfind(".job.prn.", 0), 0u) << e.path();
        }
    }
}

// A model whose department ID may hold a double quote: the prompt takes it,
// the driver cannot send it. Built from the sample's description.
std::string QuoteInDepartmentModel(const Scratch& s, std::string* why) {
    std::string description = ReadText(fs::path(DRV_SOURCE_DIR) / "models" / "lx4535.json");
    const std::string rule = "\"ruleFlags\": \"0x1001\", \"maxLength\": 8, \"extraChars\": \"\"";
    const size_t at = description.find(rule);
    if (at == std::string::npos) {
        *why = "the sample's department rule changed";
        return "";
    }
    description.replace(at, rule.size(),
                        "\"ruleFlags\": \"0x1021\", \"maxLength\": 8, \"extraChars\": \"\\\"\"");
    const std::string source = s.Write("quote.json", description);
    const std::string model = (s.dir / "QUOTE.SPC").string();
    const tooltest::Run r =
        RunTool(std::string(DRV_BINARY_DIR) + "/tools/modelc/modelc", {source, model});
    if (r.code != 0) *why = r.err;
    return r.code == 0 ? model : "";
}

// An answer the driver cannot send: nothing is printed, the driver's error
// box is shown once, and the command says which setting it was.
TEST(DrvprintPrompts, AnswerTheDriverRefusesIsNamed) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    std::string why;
    const std::string model = QuoteInDepartmentModel(s, &why);
    ASSERT_FALSE(model.empty()) << why;
    struct Case {
        const char* label;
        std::string typed;
        int code;
        const char* message;  // in the error output
    } cases[] = {
        {"a quote in the department ID", "47\\\"11", 1,
         "the driver refused the job: the department code holds a quote or a control "
         "character"},
        {"a plain department ID", "4711", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Job j =
            Print(s, {"--model", model, "--ask", "dept"}, Script(1360, {{1362, c.typed}}));
        EXPECT_EQ(j.run.code, c.code) << j.run.err;
        EXPECT_NE(j.run.err.find(c.message), std::string::npos) << j.run.err;
        const bool refused = c.code != 0;
        EXPECT_EQ(j.stream.empty(), refused);
        size_t boxes = 0;
        for (size_t at = j.history.find("Failed to print a document."); at != std::string::npos;
             at = j.history.find("Failed to print a document.", at + 1))
            ++boxes;
        EXPECT_EQ(boxes, refused ? 1u : 0u) << j.history;
        EXPECT_EQ(j.run.err.find("47"), std::string::npos) << "the value is never shown";
    }
}

TEST(DrvprintPrompts, OptionsTheModelOrTheScriptRefuse) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    struct Case {
        const char* label;
        std::vector<std::string> options;
        const char* reason;
    } cases[] = {
        {"user name without the combined prompt",
         {"--model", "LX4535", "--ask", "user"},
         "the model does not offer --ask user (without a combined prompt the names are not "
         "asked)"},
        {"job name without the combined prompt",
         {"--model", "LX4535", "--ask", "job"},
         "the model does not offer --ask job (without a combined prompt"},
        // The combined prompt shows no box for the names.
        {"user and job names with the combined prompt",
         {"--model", "LXC4530", "--ask", "user,job"},
         "the model does not offer --ask user (its combined prompt keeps the job information "
         "hidden"},
        {"job name with the combined prompt beside the IDs",
         {"--model", "LXC4530", "--job-type", "mailbox", "--ask", "ids,job"},
         "the model does not offer --ask job (its combined prompt keeps the job information "
         "hidden"},
        {"ids without a job type", {"--model", "LX4535", "--ask", "ids"}, "--job-type"},
        // The job types whose records ask for no IDs at print time: the
        // driver would print without a prompt.
        {"ids of a check job",
         {"--model", "LX4535", "--job-type", "check", "--ask", "ids"},
         "the model does not offer --ask ids with --job-type check (the job type has no IDs to "
         "ask at print time)"},
        {"ids of a memory job",
         {"--model", "LX4535", "--job-type", "memory", "--ask", "ids"},
         "the model does not offer --ask ids with --job-type memory"},
        {"ids of a check job with the combined prompt",
         {"--model", "LXC4530", "--job-type", "check", "--ask", "ids,dept"},
         "the model does not offer --ask ids with --job-type check"},
        {"ids of a memory job with the combined prompt",
         {"--model", "LXC4530", "--job-type", "memory", "--ask", "ids"},
         "the model does not offer --ask ids with --job-type memory"},
        {"an unknown job type", {"--model", "LX4535", "--job-type", "fax"}, "--job-type"},
        {"an unknown question", {"--model", "LX4535", "--ask", "pin"}, "--ask"},
        {"a script that cannot be read",
         {"--model", "LX4535", "--ui-script", (s.dir / "none.json").string()},
         "cannot read"},
        {"a script that is not one",
         {"--model", "LX4535", "--ui-script", s.Write("bad.json", "{\"dialogz\": []}")},
         "unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", (s.dir / "x.prn").string(), kPage});
        fs::remove(s.dir / "x.prn");
        const tooltest::Run r = RunTool(DRVPRINT_EXE, args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(s.dir / "x.prn")) << "nothing is printed";
    }
}

// A job set up on the sheets of a sandbox's printer prints as the office set
// it: drvprint --root prints on that printer as its user, so a Check then
// Print job chosen on the Job Type page carries the user ID its user stored
// there, and the job stays in the sandbox's queue; the sandbox is kept, and
// the job's own folder in it goes. A job's own printer has no stored ID, and
// the refusal says where one is.
TEST(DrvprintPrompts, AJobSetOnTheSheetsPrintsOnTheSandboxsPrinter) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const fs::path office = s.dir / "office", bare = s.dir / "bare", empty = s.dir / "empty";
    const tooltest::Run sheet = RunTool(
        SHEETSHOT_EXE, {"--model", "LX4535", "--root", office.string(), "--steps",
                        s.Write("check.json", R"({"steps": [{"page": "Job Type"}, {"click": 262},
            {"click": 264}, {"type": 270, "text": "user0001"}]})"),
                        (s.dir / "sheet").string()});
    ASSERT_EQ(sheet.code, 0) << sheet.err;
    // A printer registered by hand, whose user stored no job type.
    const tooltest::Run reg =
        RunTool(kRegprinter, {"--root", bare.string(), "--name", "Bare", "--driver-dir",
                              DRV_DRIVER_DIR, "--data-file", "LX4535.SPC", "--copy-driver"});
    ASSERT_EQ(reg.code, 0) << reg.err;
    fs::create_directories(empty);
    // A sandbox whose printers its user may not read.
    const fs::path closed = s.dir / "closed";
    const tooltest::Run regClosed =
        RunTool(kRegprinter, {"--root", closed.string(), "--name", "Closed", "--driver-dir",
                              DRV_DRIVER_DIR, "--data-file", "LX4535.SPC", "--copy-driver"});
    ASSERT_EQ(regClosed.code, 0) << regClosed.err;
    fs::permissions(closed, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(closed / "spooler",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(closed / "spooler" / "printers", fs::perms::none);
    // A printer whose name folds beyond ASCII, named in another case.
    const fs::path office2 = s.dir / "buero";
    const tooltest::Run reg2 =
        RunTool(kRegprinter, {"--root", office2.string(), "--name", "Büro", "--driver-dir",
                              DRV_DRIVER_DIR, "--data-file", "LX4535.SPC", "--copy-driver"});
    ASSERT_EQ(reg2.code, 0) << reg2.err;
    // A printer whose user keeps a secure mailbox's IDs, not asked at print
    // time; what its user stored stays as it was, whatever a job asks.
    const fs::path secure = s.dir / "secure";
    const tooltest::Run secureSheet = StoreSecureMailbox(s, secure, "24680", "secure-sheet");
    ASSERT_EQ(secureSheet.code, 0) << secureSheet.err;
    auto stored = [&] {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(secure / "registry", ec))
            files[e.path().string()] = ReadText(e.path());
        return files;
    };
    const std::map<std::string, std::string> storedBefore = stored();
    ASSERT_FALSE(storedBefore.empty());
    const std::vector<std::string> checked = {"@PJL SET HOLD=PROOF\r\n",
                                              "@PJL SET USERID=\"user0001\"\r\n"};
    struct Case {
        const char* label;
        std::vector<std::string> options;
        int code;
        std::vector<std::string> said;  // lines of the stream, or in the refusal
    } cases[] = {
        {"as the office set it", {"--root", office.string()}, 0, checked},
        {"its model and job type named",
         {"--root", office.string(), "--model", "LX4535", "--job-type", "check"},
         0,
         checked},
        {"by its name", {"--root", office.string(), "--printer", "office printer"}, 0, checked},
        {"by its name in another case beyond ASCII",
         {"--root", office2.string(), "--printer", "BÜRO"},
         0,
         {"@PJL SET HOLD=OFF\r\n"}},
        {"by a name that differs beyond case",
         {"--root", office2.string(), "--printer", "Buro"},
         2,
         {"holds no printer \"Buro\" (it holds Büro)"}},
        {"another model",
         {"--root", office.string(), "--model", "LXC4530"},
         2,
         {"the printer \"Office Printer\" is of another model (LX-4535, not LX-C4530)"}},
        {"another job type than its user's",
         {"--root", office.string(), "--job-type", "none"},
         2,
         {"the printer \"Office Printer\" prints the job type its user's settings give it "
          "(check"}},
        {"a printer whose user stored no job type",
         {"--root", bare.string(), "--job-type", "check"},
         2,
         {"the printer \"Bare\" prints the job type its user's settings give it (none"}},
        // What is asked at print time is its user's settings' choice too.
        {"--ask ids its user's settings do not ask",
         {"--root", secure.string(), "--ask", "ids"},
         2,
         {"the printer \"Office Printer\" asks at print time what its user's settings ask, not "
          "--ask ids: they do not ask the secure job type's IDs",
          "\"Input when printing\"", "(sheetshot --root)"}},
        {"--ask dept with its department counter off",
         {"--root", office.string(), "--ask", "dept"},
         2,
         {"the printer \"Office Printer\" asks at print time what its user's settings ask, not "
          "--ask dept: its department counter is off",
          "(sheetshot --root)"}},
        {"a name the sandbox lacks",
         {"--root", office.string(), "--printer", "Other"},
         2,
         {"holds no printer \"Other\" (it holds Office Printer)"}},
        {"a sandbox without printers", {"--root", empty.string()}, 2, {"holds no printer"}},
        {"a sandbox whose printers its user may not read",
         {"--root", closed.string()},
         2,
         {"cannot read the sandbox " + closed.string() + ": " +
          (closed / "spooler" / "printers").string() + ": Permission denied"}},
        {"no folder", {"--root", (s.dir / "none").string()}, 2, {"--root needs a sandbox folder"}},
        {"a file, not a folder",
         {"--root", s.Write("not-a-sandbox", "text")},
         2,
         {"--root needs a sandbox folder, not"}},
        {"--printer without --root",
         {"--model", "LX4535", "--printer", "Office Printer"},
         2,
         {"--printer names a printer of the sandbox --root gives"}},
        {"--driver-dir beside --root",
         {"--root", office.string(), "--driver-dir", DRV_DRIVER_DIR},
         2,
         {"--driver-dir and --root exclude each other"}},
        {"a job's own printer",
         {"--model", "LX4535", "--job-type", "check"},
         2,
         {"--job-type check would send its user ID empty: the model does not ask it at print "
          "time, and the driver takes it only from its user's stored settings",
          "print with --root"}},
    };
    int printed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Job j = Print(s, c.options, "", c.options.size() > 1 && c.options[1] == closed);
        EXPECT_EQ(j.run.code, c.code) << j.run.err;
        for (const std::string& text : c.said)
            EXPECT_NE((c.code == 0 ? j.stream : j.run.err).find(text), std::string::npos)
                << text << "\n"
                << j.run.err;
        EXPECT_TRUE(j.leftInTemp.empty()) << j.leftInTemp.front();
        if (c.code == 0 && c.options[1] == office.string()) {
            // The office's jobs carry its user's ID: their OUTPUT is private.
            ++printed;
            EXPECT_EQ(j.streamMode, fs::perms::owner_read | fs::perms::owner_write);
        } else if (c.code != 0) {
            EXPECT_FALSE(fs::exists(s.dir / "job.prn")) << "nothing is written";
        }
    }
    fs::permissions(closed / "spooler" / "printers", fs::perms::owner_all);
    EXPECT_EQ(stored(), storedBefore) << "its user's stored settings";
    // Each printed job is in the printer's queue; the sandbox keeps its
    // printer, and nothing of the jobs' own is left in it.
    const tooltest::Run jobs =
        RunTool(kRegprinter, {"--root", office.string(), "--jobs", "Office Printer"});
    EXPECT_EQ(jobs.code, 0) << jobs.err;
    EXPECT_EQ(std::count(jobs.out.begin(), jobs.out.end(), '\n'), printed) << jobs.out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(office / "c", ec))
        EXPECT_NE(e.path().filename().string().rfind("drvprint-", 0), 0u) << e.path();
    // A recording's set is copied out and leaves the sandbox, as its replay
    // would take it.
    const tooltest::Run recorded = RunTool(
        DRVPRINT_EXE,
        {"--root", office.string(), "--nup", "2", "--spool-set", (s.dir / "set").string(), kPage});
    EXPECT_EQ(recorded.code, 0) << recorded.err;
    EXPECT_TRUE(fs::exists(s.dir / "set")) << recorded.out;
    // Nothing was printed: the queue holds what it held.
    EXPECT_EQ(Queue(office, "Office Printer"), jobs.out) << "a recording copied out";
    for (const auto& e : fs::recursive_directory_iterator(office / "c", ec))
        EXPECT_NE(e.path().filename().string().rfind("ZUQ", 0), 0u) << e.path();
    // An overlay made there is the one the job made, whatever overlays the
    // user's folder held before.
    const std::string text = (fs::path(DRV_SOURCE_DIR) / "samples" / "inkscape_text.emf").string();
    std::vector<std::string> made;
    for (const auto& [name, page] : {std::pair{"FIRST", kPage}, std::pair{"SECOND", text}}) {
        const fs::path file = s.dir / (std::string(name) + ".pol");
        const tooltest::Run r = RunTool(DRVPRINT_EXE, {"--root", office.string(), "--make-overlay",
                                                       name, "-o", file.string(), page});
        EXPECT_EQ(r.code, 0) << r.err;
        made.push_back(ReadText(file));
        EXPECT_EQ(Queue(office, "Office Printer"), jobs.out) << "an overlay made";
    }
    EXPECT_FALSE(made[1].empty());
    EXPECT_NE(made[0], made[1]) << "the second overlay is its own page's";
    // A name the user's overlay folder holds already is replaced only when
    // the question asking so is answered Yes; declined, the job names the
    // question (and, without a script, how to answer it).
    const std::string question =
        "the question \"This name \"FIRST\" already exist. Do you want to replace it?\" (Make "
        "Overlay) was answered No";
    const auto answering = [&s](const char* name, const char* answer) {
        return s.Write(name, std::string(R"({"messageBoxes": [{"match": "already exist", )") +
                                 R"("answer": ")" + answer + R"("}]})");
    };
    struct Remade {
        const char* label;
        std::string script;  // none: no --ui-script
        int code;
        std::string said;
        bool howToAnswer;  // the error names --ui-script
    } const remade[] = {
        {"without a script", "", 1, question + " (without --ui-script", true},
        {"answered No by a script", answering("no.json", "IDNO"), 1, question, false},
        {"answered Yes by a script", answering("yes.json", "IDYES"), 0, "", false},
    };
    for (const Remade& c : remade) {
        SCOPED_TRACE(c.label);
        const fs::path file = s.dir / "again.pol";
        fs::remove(file);
        std::vector<std::string> args = {"--root", office.string(), "--make-overlay", "FIRST"};
        if (!c.script.empty()) args.insert(args.end(), {"--ui-script", c.script});
        args.insert(args.end(), {"-o", file.string(), text});
        const tooltest::Run r = RunTool(DRVPRINT_EXE, args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("--ui-script FILE") != std::string::npos, c.howToAnswer) << r.err;
        EXPECT_EQ(fs::exists(file), c.code == 0);
        if (c.code == 0) EXPECT_EQ(ReadText(file), made[1]) << "the second page's overlay";
        EXPECT_EQ(Queue(office, "Office Printer"), jobs.out) << "an overlay remade";
    }
    // A print whose OUTPUT cannot be written fails and leaves no job.
    const tooltest::Run full =
        RunTool(DRVPRINT_EXE, {"--root", office.string(), "-o", "/dev/full", kPage});
    EXPECT_EQ(full.code, 1) << full.err;
    EXPECT_NE(full.err.find("cannot write /dev/full"), std::string::npos) << full.err;
    EXPECT_EQ(Queue(office, "Office Printer"), jobs.out) << "a stream that could not be written";
}

// A job on a sandbox's printer stopped by SIGTERM, SIGINT or SIGHUP removes
// its own folder there and its own files, never the caller's sandbox, and
// ends by that signal: stopped while the job's folder holds the owner-only
// copy of the dialog script, or while its spooler job is being written. The
// queue holds what it held before, as the spooler drops a cancelled job: no
// job with a cut stream is left for anyone to take. A job killed outright
// (SIGKILL) cannot clean up: the next tool that opens the sandbox removes
// what it left, and, while it runs, leaves it alone.
TEST(DrvprintPrompts, AJobStoppedByASignalKeepsTheCallersSandbox) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const fs::path box = s.dir / "office";
    const tooltest::Run reg =
        RunTool(kRegprinter, {"--root", box.string(), "--name", "Office", "--driver-dir",
                              DRV_DRIVER_DIR, "--data-file", "LX4535.SPC", "--copy-driver"});
    ASSERT_EQ(reg.code, 0) << reg.err;
    const std::string script = s.Write("answers.json", Script(1350, {{1354, "73190542"}}));
    const std::string out = (s.dir / "job.prn").string();
    // A job the queue holds already, which stays.
    const tooltest::Run first = RunTool(
        DRVPRINT_EXE, {"--root", box.string(), "-o", (s.dir / "first.prn").string(), kPage});
    ASSERT_EQ(first.code, 0) << first.err;
    const std::string queued = Queue(box, "Office");
    ASSERT_EQ(queued.empty(), false);
    // The queue's files (winplat/winspool.h), to see a job start and to see
    // that nothing of a stopped one is left.
    const fs::path jobs = box / "spooler" / "jobs";
    const auto jobFiles = [&jobs] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(jobs, ec))
            names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> filesBefore = jobFiles();
    // OUTPUT is a pipe nobody drains (UndrainedOutput): the job, done, waits
    // on it to write its stream, its folder in the sandbox (and the script's
    // copy) still there.
    const std::string printer = s.Write("printer.json", R"({"ports": {}})");
    const std::vector<std::string> waiting = {
        DRVPRINT_EXE,    "--root", box.string(), "--ui-script", script,
        "--printer-sim", printer,  "-o",         out,           kPage};
    // A job long enough to be stopped while it spools.
    std::vector<std::string> spooling = {DRVPRINT_EXE, "--root", box.string(), "-o", out};
    spooling.insert(spooling.end(), 24, kPage);
    struct Case {
        const char* label;
        int sig;
        bool whileSpooling;
    } const cases[] = {
        {"SIGTERM while it writes OUTPUT", SIGTERM, false},
        {"SIGINT while it writes OUTPUT", SIGINT, false},
        {"SIGTERM while its job spools", SIGTERM, true},
        {"SIGINT while its job spools", SIGINT, true},
        {"SIGHUP while its job spools", SIGHUP, true},
        {"SIGKILL while it writes OUTPUT", SIGKILL, false},
        {"SIGKILL while its job spools", SIGKILL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(TempOf(s));
        fs::create_directories(TempOf(s));
        fs::remove(out);
        fs::path copy;
        pid_t pid = -1;
        std::unique_ptr<UndrainedOutput> output;
        if (c.whileSpooling) {
            pid = StartJob(spooling, TempOf(s), true);
            ASSERT_GE(pid, 0);
            // Stopped once the queue lists its job (its record is there).
            bool started = false, ended = false;
            for (int i = 0; i < 30000 && !started && !ended; ++i) {
                for (const std::string& name : jobFiles())
                    started = started || (filesBefore.count(name) == 0 && name.size() > 5 &&
                                          name.compare(name.size() - 5, 5, ".conf") == 0);
                int status = 0;
                if (!started) ended = ::waitpid(pid, &status, WNOHANG) == pid;
                if (!started && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!started) {
                if (!ended) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
                ADD_FAILURE() << "the job never started a spooler job";
                continue;
            }
        } else {
            output = std::make_unique<UndrainedOutput>(out);
            ASSERT_TRUE(output->ready());
            pid = StartJob(waiting, TempOf(s), true);
            ASSERT_GE(pid, 0);
            int status = 0;
            if (!output->WaitUntilFull(pid, &status)) {
                ADD_FAILURE() << "the job never wrote its stream (ended: " << status << ")";
                continue;
            }
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(box / "c", ec))
                if (e.path().filename() == "ui.script") copy = e.path();
            EXPECT_FALSE(copy.empty()) << "the job's folder holds no copy of its script";
            if (c.sig == SIGKILL && !copy.empty()) {
                // Other runs meanwhile (each listing the queue) leave the
                // running job alone: its job stays listed, its folder stays.
                const std::string during = Queue(box, "Office");
                EXPECT_NE(during, queued) << "the job never reached the queue";
                EXPECT_EQ(Queue(box, "Office"), during);
                EXPECT_TRUE(fs::exists(copy));
            }
        }
        ::kill(pid, c.sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
        std::error_code ec;
        if (c.sig == SIGKILL) {
            // The next tool to open the sandbox clears what the killed one
            // left there, and the next drvprint the process's own platform
            // root it left in its TMPDIR.
            const tooltest::Run next = RunTool(kRegprinter, {"--root", box.string(), "--list"});
            EXPECT_EQ(next.code, 0) << next.err;
            const tooltest::Run again =
                RunTool("/usr/bin/env", {"TMPDIR=" + TempOf(s).string(), DRVPRINT_EXE, "--model",
                                         "LX4535", "-o", (s.dir / "next.prn").string(), kPage});
            EXPECT_EQ(again.code, 0) << again.err;
        }
        if (!copy.empty()) {
            EXPECT_FALSE(fs::exists(copy.parent_path(), ec)) << "the job's folder goes";
        }
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(TempOf(s), ec))
            left.push_back(e.path().string());
        EXPECT_TRUE(left.empty()) << left.front();
        for (const auto& e : fs::directory_iterator(box / "c", ec))
            EXPECT_NE(e.path().filename().string().rfind("drvprint-", 0), 0u) << e.path();
        const tooltest::Run list = RunTool(kRegprinter, {"--root", box.string(), "--list"});
        EXPECT_EQ(list.code, 0) << list.err;
        EXPECT_EQ(list.out, "Office\n") << "the sandbox and its printer stay";
        EXPECT_EQ(Queue(box, "Office"), queued) << "the queue holds what it held";
        EXPECT_EQ(jobFiles(), filesBefore);
    }
}

// Users printing at once on one printer of a sandbox each get their own
// document in OUTPUT and no other's (whose pages, and the IDs its header
// carries, would print for the wrong person), and each job is in the queue
// once (a recorded print's two jobs).
TEST(DrvprintPrompts, PrintsAtOnceOnOnePrinterEachGetTheirOwnDocument) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const fs::path box = s.dir / "office";
    const tooltest::Run reg =
        RunTool(kRegprinter, {"--root", box.string(), "--name", "Office", "--driver-dir",
                              DRV_DRIVER_DIR, "--data-file", "LX4535.SPC", "--copy-driver"});
    ASSERT_EQ(reg.code, 0) << reg.err;
    const std::vector<std::string> names = {"AliceDoc", "BobDoc",  "CarolDoc",
                                            "DaveDoc",  "ErinDoc", "FrankDoc"};
    fs::create_directories(TempOf(s));
    // Every other one is recorded and printed by its replay: its OUTPUT is
    // its recording job (empty) and the replay's job, started by the print.
    std::vector<pid_t> pids;
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<std::string> args = {DRVPRINT_EXE,
                                         "--root",
                                         box.string(),
                                         "--name",
                                         names[i],
                                         "-o",
                                         (s.dir / (names[i] + ".prn")).string()};
        if (i % 2) args.insert(args.end(), {"--nup", "2"});
        args.push_back(kPage);
        pids.push_back(StartJob(args, TempOf(s), true));
    }
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        int status = 0;
        const bool waited = pids[i] > 0 && ::waitpid(pids[i], &status, 0) == pids[i];
        EXPECT_TRUE(waited && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string stream = ReadText(s.dir / (name + ".prn"));
        EXPECT_FALSE(stream.empty());
        for (const std::string& other : names)
            EXPECT_EQ(stream.find(other) != std::string::npos, other == name) << other;
    }
    const std::string queued = Queue(box, "Office");
    EXPECT_EQ(static_cast<size_t>(std::count(queued.begin(), queued.end(), '\n')),
              names.size() + names.size() / 2)
        << queued;
}

// The IDs a user stored for a sandbox's printer stay the user's: after a job
// that prints them, no file of the sandbox that holds one is open to the
// group or to others (the queue's copy of the job's settings as little as
// its stream).
TEST(DrvprintPrompts, StoredIdsAreTheirOwnersAloneInTheSandbox) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const fs::path office = s.dir / "office";
    const std::vector<std::string> secrets = {"ab12cd34", "73190542"};
    const tooltest::Run sheet = StoreSecureMailbox(s, office, "ab12cd34", "sheet");
    ASSERT_EQ(sheet.code, 0) << sheet.err;
    const Job j = Print(s, {"--root", office.string()}, "");
    ASSERT_EQ(j.run.code, 0) << j.run.err;
    EXPECT_NE(j.stream.find("HOLDKEY=\"73190542\""), std::string::npos);
    int holding = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(office, ec)) {
        if (!e.is_regular_file()) continue;
        const std::string text = ReadText(e.path());
        if (std::none_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
                return text.find(secret) != std::string::npos;
            }))
            continue;
        ++holding;
        EXPECT_EQ(e.status().permissions() & (fs::perms::group_all | fs::perms::others_all),
                  fs::perms::none)
            << e.path();
    }
    EXPECT_GT(holding, 0) << "the queue holds the job";
}

// Hex of a name's bytes, as the settings file writes it.
std::string HexOf(const std::string& name) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Gives every file and folder under `root` to `uid` (the account a row runs
// as when the test is the superuser's).
void GiveTo(const fs::path& root, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0) << root;
    for (const auto& e : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), uid, gid), 0) << e.path();
}

// A user's stored settings file damaged in the ways files get damaged (cut
// short at a line end or inside one, a line lost, overwritten, emptied, a
// protected value changed, its folder closed to its user) is said, not
// printed around or written over: drvprint --root, sheetshot --root and
// regprinter's registrations (which revise the user's settings) fail naming
// the file before anything is printed, shown or changed, and the file stays
// as it was; the tools that only read (modelinfo, regprinter --list and
// --jobs) work and say it is damaged. A file of the earlier form, without
// the end line, is read as before. A user's key loosened (a chmod -R, a
// restore with wider modes) is named as such, with its mode and the mend,
// never as a settings file to move aside: the file stays as it is, and once
// the key is owner-only again the job carries the user's secrets. A
// settings file that others than its owner may write, or that another
// account owns, may hold what that account put there: every tool refuses
// it, the ones that only read too, naming its mode or owner and the mend.
TEST(DrvprintPrompts, DamagedUserSettingsAreSaidNotPrintedAround) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const fs::path office = s.dir / "office";
    const tooltest::Run sheet = StoreSecureMailbox(s, office, "ab12cd34", "sheet");
    ASSERT_EQ(sheet.code, 0) << sheet.err;
    fs::path hive;
    for (const auto& e : fs::directory_iterator(office / "registry"))
        if (e.path().filename().string().rfind("user-", 0) == 0 && e.path().extension() == ".hive")
            hive = e.path();
    ASSERT_FALSE(hive.empty());
    fs::path key;
    for (const auto& e : fs::directory_iterator(office / "keys"))
        if (e.path().extension() == ".key") key = e.path();
    ASSERT_FALSE(key.empty());
    const std::string whole = ReadText(hive);
    ASSERT_GT(whole.size(), 7u);
    ASSERT_EQ(whole.rfind("winplat-registry 2\n", 0), 0u);
    // The file's lines, each with its line feed.
    std::vector<std::string> lines;
    for (size_t from = 0; from < whole.size();) {
        const size_t end = whole.find('\n', from);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(whole.substr(from, end + 1 - from));
        from = end + 1;
    }
    ASSERT_GT(lines.size(), 4u);
    ASSERT_EQ(lines.back().rfind("E ", 0), 0u) << "the end line comes last";
    auto without = [&](size_t from, size_t to) {  // lines [from, to) left out
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i)
            if (i < from || i >= to) text += lines[i];
        return text;
    };
    auto lineOf = [&](const std::string& value) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("V " + HexOf(value) + " ", 0) == 0) return i;
        ADD_FAILURE() << value << " is not stored";
        return size_t{0};
    };
    const size_t jobType = lineOf("JobType"), password = lineOf("SecurePassword");
    // One hex digit of the sealed password changed, inside its sealed part.
    std::string badPassword = whole;
    const size_t digit = whole.find('\n', whole.find(lines[password])) - 10;
    badPassword[digit] = badPassword[digit] == '0' ? '1' : '0';
    // The settings without the user's DEVMODE of the printer, which then
    // lies where earlier builds kept it, in the printer's folder.
    std::string withoutDevmode, devmodeBytes;
    {
        size_t count = 0;
        bool inDevmodes = false;
        const std::string devmodes = "K " + HexOf("Printers\\DevModePerUser") + "\n";
        const std::string office = "V " + HexOf("Office Printer") + " 3 ";
        for (const std::string& line : lines) {
            if (line.rfind("K ", 0) == 0) inDevmodes = line == devmodes;
            if (inDevmodes && line.rfind(office, 0) == 0)
                for (size_t i = office.size(); i + 1 < line.size() - 1; i += 2)
                    devmodeBytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
            if (inDevmodes || line.rfind("E ", 0) == 0) continue;
            withoutDevmode += line;
            ++count;
        }
        withoutDevmode += "E " + std::to_string(count) + "\n";
    }
    ASSERT_GT(devmodeBytes.size(), 220u) << "the user's DEVMODE is kept with the settings";
    // (Both keys are the hex of the folded name; the user is "user".)
    const fs::path earlierDevmode = office / "spooler" / "printers" / HexOf("office printer") /
                                    "users" / (HexOf("user") + ".dm");
    // The earlier form: its header, and no end line.
    const std::string earlierForm =
        "winplat-registry 1\n" +
        without(0, 1).substr(0, whole.size() - lines[0].size() - lines.back().size());
    struct Case {
        const char* label;
        std::string text;
        int code;
        const char* cause = "";  // said by every tool that refuses it
        unsigned folderMode = 0700;
        unsigned keyMode = 0600;  // the user's key, loosened: the mend is its own
        unsigned hiveMode = 0600;
        bool hiveTheirs = false;  // the settings file another account's
        // The user's DEVMODE in the printer's folder, as earlier builds kept
        // it, at this mode (0: none there, the settings hold it), and
        // another account's.
        unsigned devmodeMode = 0;
        bool devmodeTheirs = false;
    } const cases[] = {
        {"cut mid-line", whole.substr(0, whole.size() - 7), 1, "cannot be read whole"},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 1, "cannot be read whole"},
        {"cut at the last line end", without(lines.size() - 1, lines.size()), 1,
         "before its end line"},
        {"cut at a line end halfway", without(lines.size() / 2, lines.size()), 1,
         "before its end line"},
        {"the header line only", lines[0], 1, "before its end line"},
        {"0 bytes", "", 1, "the file is empty"},
        {"the job type's line deleted", without(jobType, jobType + 1), 1,
         "a line was lost or added"},
        {"a password that does not decrypt", badPassword, 1,
         "SecurePassword cannot be read (it does not decrypt)"},
        {"its folder closed", whole, 1, "cannot be searched: Permission denied", 0000},
        {"its folder readable, not searchable", whole, 1, "cannot be searched: Permission denied",
         0400},
        {"its folder its owner's, not searchable", whole, 1,
         "cannot be searched: Permission denied", 0600},
        {"the key open to all", whole, 1, "is open to others than its owner (mode 0644)", 0700,
         0644},
        {"the key open to its group", whole, 1, "is open to others than its owner (mode 0640)",
         0700, 0640},
        {"the settings file open to all", whole, 1,
         "may be written by others than its owner (mode 0666)", 0700, 0600, 0666},
        {"the settings file open to its group", whole, 1,
         "may be written by others than its owner (mode 0620)", 0700, 0600, 0620},
        {"the settings file another account's", whole, 1,
         "belongs to another account (nobody, uid 65534)", 0700, 0600, 0600, true},
        {"the stored DEVMODE open to all", withoutDevmode, 1,
         "may be written by others than its owner (mode 0666)", 0700, 0600, 0600, false, 0666},
        {"the stored DEVMODE another account's", withoutDevmode, 1,
         "belongs to another account (nobody, uid 65534)", 0700, 0600, 0600, false, 0644, true},
        {"the stored DEVMODE where earlier builds kept it", withoutDevmode, 0, "", 0700, 0600, 0600,
         false, 0644},
        {"the earlier form", earlierForm, 0},
        {"whole again", whole, 0},
    };
    const std::string modelinfo = std::string(DRV_BINARY_DIR) + "/tools/modelinfo/modelinfo";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if ((c.hiveTheirs || c.devmodeTheirs) && ::geteuid() != 0)
            continue;  // only the superuser gives files away
        std::ofstream(hive, std::ios::binary | std::ios::trunc) << c.text;
        // A DEVMODE where earlier builds kept it is refused by the tools
        // that read it, as the settings file is; the others work.
        const bool devmode = c.devmodeMode != 0;
        const bool devmodeRefused = devmode && c.code != 0;
        if (devmode) {
            fs::create_directories(earlierDevmode.parent_path());
            std::ofstream(earlierDevmode, std::ios::binary | std::ios::trunc) << devmodeBytes;
            fs::permissions(earlierDevmode, static_cast<fs::perms>(c.devmodeMode));
            if (c.devmodeTheirs) ASSERT_EQ(::chown(earlierDevmode.c_str(), 65534, 65534), 0);
        }
        const fs::path named = devmode ? earlierDevmode : hive;
        fs::permissions(hive, static_cast<fs::perms>(c.hiveMode));
        if (c.hiveTheirs) ASSERT_EQ(::chown(hive.c_str(), 65534, 65534), 0);
        // A folder's mode binds only its owner's tools: the superuser's run
        // as another account, who owns the sandbox for the row.
        const bool closed = c.folderMode != 0700, other = closed && ::geteuid() == 0;
        if (other) GiveTo(office, 65534, 65534);
        fs::permissions(office / "registry", static_cast<fs::perms>(c.folderMode));
        fs::permissions(key, static_cast<fs::perms>(c.keyMode));
        const bool loose = c.keyMode != 0600;
        // A settings file another account may have written is refused by
        // every tool, the ones that only read too.
        const bool notOwn = c.hiveMode != 0600 || c.hiveTheirs;
        // What the refusal says to do: for the key, make it owner-only
        // (never move the whole settings file aside); for a settings file
        // open to others, make it owner-only or move it aside; else, for
        // the file.
        const std::string mend = loose                  ? "chmod 600 " + key.string()
                                 : c.hiveMode != 0600   ? "chmod 600 " + hive.string()
                                 : c.devmodeMode & 0022 ? "chmod 600 " + earlierDevmode.string()
                                 : c.hiveTheirs || c.devmodeTheirs
                                     ? "restore this account's own file, or move it aside"
                                     : "restore the file, or move it aside";
        auto run = [&](const std::string& tool, std::vector<std::string> args) {
            if (!other) return RunTool(tool, args);
            args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                       "/usr/bin/env", "TMPDIR=" + TempOf(s).string(), tool});
            return RunTool("/usr/bin/setpriv", args);
        };
        const Job j = Print(s, {"--root", office.string()}, "", other);
        EXPECT_EQ(j.run.code, c.code) << j.run.err;
        // The tools that only read work, and say what they left.
        const tooltest::Run info = run(modelinfo, {"--root", office.string(), "Office Printer"});
        const tooltest::Run list = run(kRegprinter, {"--root", office.string(), "--list"});
        const tooltest::Run jobs =
            run(kRegprinter, {"--root", office.string(), "--jobs", "Office Printer"});
        for (const tooltest::Run* r : {&info, &list, &jobs}) {
            if (notOwn || (devmodeRefused && r == &info)) {
                EXPECT_EQ(r->code, 1) << r->err;
                EXPECT_NE(r->err.find(named.string()), std::string::npos) << r->err;
                EXPECT_NE(r->err.find(c.cause), std::string::npos) << r->err;
                EXPECT_NE(r->err.find(mend), std::string::npos) << r->err;
                continue;
            }
            EXPECT_EQ(r->code, 0) << r->err;
            EXPECT_EQ(r->err.find("warning") != std::string::npos, c.code != 0 && !devmode)
                << r->err;
        }
        EXPECT_EQ(list.out, notOwn ? "" : "Office Printer\n");
        if (c.code == 0 && devmode) {
            // It prints while it is the account's own, and the account's
            // next store moves it into the settings.
            EXPECT_NE(j.stream.find("HOLDKEY=\"73190542\""), std::string::npos);
            const tooltest::Run again =
                RunTool(SHEETSHOT_EXE, {"--root", office.string(), "--steps",
                                        s.Write("ok.json", R"({"steps": [{"ok": true}]})"),
                                        (s.dir / "again").string()});
            EXPECT_EQ(again.code, 0) << again.err;
            EXPECT_FALSE(fs::exists(earlierDevmode)) << "moved";
            const std::string moved = ReadText(hive);
            EXPECT_NE(moved.find("K " + HexOf("Printers\\DevModePerUser") + "\n"),
                      std::string::npos);
            EXPECT_EQ(fs::status(hive).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
            const Job after = Print(s, {"--root", office.string()}, "");
            EXPECT_EQ(after.run.code, 0) << after.run.err;
            EXPECT_NE(after.stream.find("HOLDKEY=\"73190542\""), std::string::npos);
            continue;
        }
        if (c.code == 0) {
            EXPECT_NE(j.stream.find("HOLDKEY=\"73190542\""), std::string::npos);
            EXPECT_EQ(ReadText(hive), c.text) << "a job changes no setting";
            if (other) GiveTo(office, 0, 0);
            continue;
        }
        EXPECT_NE(j.run.err.find(named.string()), std::string::npos) << j.run.err;
        EXPECT_NE(j.run.err.find(c.cause), std::string::npos) << j.run.err;
        EXPECT_NE(j.run.err.find(mend), std::string::npos) << j.run.err;
        EXPECT_EQ(j.run.err.find("move it aside") != std::string::npos, !loose) << j.run.err;
        EXPECT_FALSE(fs::exists(s.dir / "job.prn")) << "nothing is written";
        EXPECT_NE(info.err.find(named.string()), std::string::npos) << info.err;
        for (const tooltest::Run* r : {&info, &list, &jobs}) {
            if (!loose) continue;
            EXPECT_NE(r->err.find(c.cause), std::string::npos) << r->err;
            EXPECT_NE(r->err.find(mend), std::string::npos) << r->err;
            EXPECT_EQ(r->err.find("move it aside"), std::string::npos) << r->err;
        }
        const fs::path shown = s.dir / "shown";
        const std::vector<std::vector<std::string>> writers = {
            {SHEETSHOT_EXE, "--root", office.string(), shown.string()},
            {kRegprinter, "--root", office.string(), "--name", "Second", "--driver-dir",
             DRV_DRIVER_DIR, "--data-file", "LX4535.SPC", "--copy-driver"},
            {kRegprinter, "--root", office.string(), "--name", "Office Printer", "--driver-dir",
             DRV_DRIVER_DIR, "--data-file", "LX4535.SPC", "--copy-driver", "--replace"},
        };
        for (const auto& w : writers) {
            SCOPED_TRACE(w[0] + " " + w[3]);
            // A registration reads no user's DEVMODE.
            if (devmode && w[0] != SHEETSHOT_EXE) continue;
            const tooltest::Run r = run(w[0], {w.begin() + 1, w.end()});
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find(named.string()), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(mend), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("move it aside") != std::string::npos, !loose) << r.err;
        }
        EXPECT_FALSE(fs::exists(shown / "page-1.png")) << "nothing is shown";
        if (c.hiveTheirs) ASSERT_EQ(::chown(hive.c_str(), 0, 0), 0);
        fs::permissions(hive, fs::perms::owner_read | fs::perms::owner_write);
        if (devmode) {
            EXPECT_EQ(ReadText(earlierDevmode), devmodeBytes) << "the DEVMODE stays as it was";
            fs::remove(earlierDevmode);
        }
        EXPECT_EQ(run(kRegprinter, {"--root", office.string(), "--list"}).out, "Office Printer\n")
            << "no printer was registered or replaced";
        fs::permissions(office / "registry", fs::perms::owner_all);
        if (other) GiveTo(office, 0, 0);
        EXPECT_EQ(ReadText(hive), c.text) << "the damaged file stays whole";
        size_t kept = 0;
        for (const auto& e : fs::directory_iterator(office / "registry"))
            kept += e.path().filename().string().find(".damaged") != std::string::npos;
        EXPECT_EQ(kept, 0u) << "nothing rewrote it";
        if (!loose) continue;
        // The mend the refusal names is the whole of it.
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
        const Job mended = Print(s, {"--root", office.string()}, "");
        EXPECT_EQ(mended.run.code, 0) << mended.run.err;
        EXPECT_NE(mended.stream.find("HOLDKEY=\"73190542\""), std::string::npos);
        EXPECT_EQ(ReadText(hive), c.text) << "a job changes no setting";
    }
    const std::string queued = Queue(office, "Office Printer");
    EXPECT_EQ(std::count(queued.begin(), queued.end(), '\n'), 6)
        << "only the jobs of readable files, mended keys and the account's own DEVMODE are "
           "queued: "
        << queued;
}

// A sandbox its user cannot read is not one without printers or settings:
// every tool that opens one says so, "Permission denied" naming the folder,
// in its own exit code, and changes nothing.
TEST(DrvprintPrompts, ASandboxItsUserCannotReadIsSaidByEveryTool) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const fs::path closed = s.dir / "closed";
    const tooltest::Run reg =
        RunTool(kRegprinter, {"--root", closed.string(), "--name", "Q", "--driver-dir",
                              DRV_DRIVER_DIR, "--data-file", "LX4535.SPC", "--copy-driver"});
    ASSERT_EQ(reg.code, 0) << reg.err;
    // The superuser reads any folder: the tools then run as another account.
    const bool other = ::geteuid() == 0;
    fs::permissions(s.dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const fs::path open = s.dir / "open";  // what a tool may write: its pictures, its TMPDIR
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    fs::permissions(closed, fs::perms::none);
    const std::string bin = DRV_BINARY_DIR;
    struct Case {
        const char* label;
        std::vector<std::string> args;
        int code;
    } const cases[] = {
        {"drvprint",
         {DRVPRINT_EXE, "--root", closed.string(), "-o", (open / "j.prn").string(), kPage},
         2},
        {"regprinter --list", {kRegprinter, "--root", closed.string(), "--list"}, 1},
        {"a registration",
         {kRegprinter, "--root", closed.string(), "--name", "R", "--driver-dir", DRV_DRIVER_DIR,
          "--data-file", "LX4535.SPC", "--copy-driver"},
         1},
        {"modelinfo", {bin + "/tools/modelinfo/modelinfo", "--root", closed.string(), "Q"}, 1},
        {"sheetshot", {SHEETSHOT_EXE, "--root", closed.string(), (open / "shown").string()}, 1},
        {"usbconnect", {bin + "/tools/usbconnect/usbconnect", "--root", closed.string()}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"TMPDIR=" + open.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (other)
            args.insert(args.begin(),
                        {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env"});
        const tooltest::Run r = RunTool(other ? "/usr/bin/setpriv" : "/usr/bin/env", args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(closed.string() + ": Permission denied"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(open / "j.prn"));
        EXPECT_FALSE(fs::exists(open / "shown" / "page-1.png"));
    }
    fs::permissions(closed, fs::perms::owner_all);
    const tooltest::Run list = RunTool(kRegprinter, {"--root", closed.string(), "--list"});
    EXPECT_EQ(list.out, "Q\n") << "no printer was registered";
}

// A sandbox whose C: folder is a link (planted where the sandbox was handed
// to users) is refused by every tool that opens it, naming the link, before
// anything is written there: a print's folder with its script's copy would
// be made where no clean-up follows, and stay.
TEST(DrvprintPrompts, ASandboxWhoseCFolderIsALinkIsRefusedByEveryTool) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    const fs::path box = s.dir / "box";
    const tooltest::Run reg =
        RunTool(kRegprinter, {"--root", box.string(), "--name", "Q", "--driver-dir", DRV_DRIVER_DIR,
                              "--data-file", "LX4535.SPC", "--copy-driver"});
    ASSERT_EQ(reg.code, 0) << reg.err;
    const fs::path outside = s.dir / "outside";
    fs::rename(box / "c", outside);
    fs::create_directory_symlink(outside, box / "c");
    const fs::path open = s.dir / "open";
    fs::create_directories(open);
    auto listing = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(outside))
            names.insert(e.path().string());
        return names;
    };
    const std::set<std::string> before = listing();
    const std::string bin = DRV_BINARY_DIR;
    struct Case {
        const char* label;
        std::vector<std::string> args;
    } const cases[] = {
        {"drvprint",
         {DRVPRINT_EXE, "--root", box.string(), "-o", (open / "j.prn").string(), kPage}},
        {"regprinter --list", {kRegprinter, "--root", box.string(), "--list"}},
        {"regprinter --jobs", {kRegprinter, "--root", box.string(), "--jobs", "Q"}},
        {"a registration",
         {kRegprinter, "--root", box.string(), "--name", "R", "--driver-dir", DRV_DRIVER_DIR,
          "--data-file", "LX4535.SPC", "--copy-driver"}},
        {"modelinfo", {bin + "/tools/modelinfo/modelinfo", "--root", box.string(), "Q"}},
        {"sheetshot", {SHEETSHOT_EXE, "--root", box.string(), (open / "shown").string()}},
        {"usbconnect", {bin + "/tools/usbconnect/usbconnect", "--root", box.string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = {"TMPDIR=" + open.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tooltest::Run r = RunTool("/usr/bin/env", args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find((box / "c").string() + " is a link"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(open / "j.prn"));
        EXPECT_FALSE(fs::exists(open / "shown" / "page-1.png"));
        EXPECT_EQ(listing(), before) << "nothing was made through the link";
    }
    fs::remove(box / "c");
    fs::rename(outside, box / "c");
    const tooltest::Run list = RunTool(kRegprinter, {"--root", box.string(), "--list"});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out, "Q\n") << "no printer was registered";
}

// The lines the README gives for sharing a sandbox with other accounts, as
// a shell runs them on `root`.
int ShareAsTheReadmeSays(const fs::path& root, std::string* lines) {
    std::ifstream readme(fs::path(DRV_SOURCE_DIR) / "README.md");
    std::string line;
    bool in = false;
    lines->clear();
    while (std::getline(readme, line)) {
        if (line.rfind("    mkdir -p SANDBOX/", 0) == 0) in = true;
        if (!in) continue;
        if (line.rfind("    ", 0) != 0) break;
        for (size_t at; (at = line.find("SANDBOX")) != std::string::npos;)
            line.replace(at, 7, root.string());
        *lines += line.substr(4) + "\n";
    }
    if (lines->empty()) return -1;
    return RunTool("/bin/sh", {"-e", "-c", *lines}).code;
}

// A sandbox shared as the README says leaves each account's own its own:
// another account may not write, replace or read the user's settings file,
// nor read the user's queued jobs, nor change the driver copy's modules,
// and it prints with settings of its own beside them. The user's secure
// job stays secure. The lines work on a sandbox that holds no keys yet.
TEST(DrvprintPrompts, ASharedSandboxLeavesEachAccountsSettingsAndJobsItsOwn) {
    SKIP_WITHOUT_MODELS();
    if (::geteuid() != 0) GTEST_SKIP() << "another account is the superuser's to become";
    Scratch s;
    const fs::path office = s.dir / "office";
    const tooltest::Run reg =
        RunTool(kRegprinter, {"--root", office.string(), "--name", "Office Printer", "--driver-dir",
                              DRV_DRIVER_DIR, "--data-file", "LX4535.SPC", "--copy-driver"});
    ASSERT_EQ(reg.code, 0) << reg.err;
    ASSERT_FALSE(fs::exists(office / "keys"));
    std::string lines;
    ASSERT_EQ(ShareAsTheReadmeSays(office, &lines), 0) << lines;
    // The user stores a secure job type after the sandbox was shared, and
    // prints: the job waits in the queue.
    const tooltest::Run stored = StoreSecureMailbox(s, office, "ab12cd34", "sheet");
    ASSERT_EQ(stored.code, 0) << stored.err;
    const Job mine = Print(s, {"--root", office.string()}, "");
    ASSERT_EQ(mine.run.code, 0) << mine.run.err;
    ASSERT_NE(mine.stream.find("HOLDKEY=\"73190542\""), std::string::npos);
    fs::path hive, key;
    for (const auto& e : fs::directory_iterator(office / "registry"))
        if (e.path().filename().string().rfind("user-", 0) == 0 && e.path().extension() == ".hive")
            hive = e.path();
    for (const auto& e : fs::directory_iterator(office / "keys"))
        if (e.path().extension() == ".key") key = e.path();
    ASSERT_FALSE(hive.empty());
    ASSERT_FALSE(key.empty());
    std::vector<fs::path> queued;
    for (const auto& e : fs::directory_iterator(office / "spooler" / "jobs"))
        if (e.path().extension() == ".prn" || e.path().extension() == ".dm")
            queued.push_back(e.path());
    ASSERT_EQ(queued.size(), 2u);
    const fs::path module = office / "driver" / "R4KTUC36.so";
    const std::string settings = ReadText(hive);
    const auto modeOf = [](const fs::path& p) {
        return static_cast<unsigned>(fs::status(p).permissions());
    };
    EXPECT_EQ(modeOf(hive), 0600u);
    EXPECT_EQ(modeOf(key), 0600u);
    fs::create_directories(TempOf(s));
    fs::permissions(s.dir, fs::perms::all);
    fs::permissions(TempOf(s), fs::perms::all);
    auto asOther = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                   "/usr/bin/env", "TMPDIR=" + TempOf(s).string()});
        return RunTool("/usr/bin/setpriv", args);
    };
    struct Attempt {
        const char* label;
        std::string command;
    } const attempts[] = {
        {"write the user's settings file", "printf changed >> \"$0\""},
        {"rename over the user's settings file",
         "printf changed > \"$0.mine\" && mv -f \"$0.mine\" \"$0\""},
        {"remove the user's settings file", "rm -f \"$0\""},
        {"read the user's queued job", "cat \"$1\" > /dev/null"},
        {"read the queued job's settings", "cat \"$2\" > /dev/null"},
        {"write the driver copy's module", "printf x >> \"$3\""},
        {"rename over the driver copy's module",
         "printf x > \"$3.mine\" && mv -f \"$3.mine\" \"$3\""},
        {"remove the user's key", "rm -f \"$4\""},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.label);
        const tooltest::Run r =
            asOther({"/bin/sh", "-c", a.command, hive.string(), queued[0].string(),
                     queued[1].string(), module.string(), key.string()});
        EXPECT_NE(r.code, 0) << "the other account could " << a.label;
        EXPECT_EQ(ReadText(hive), settings);
        EXPECT_TRUE(fs::exists(key));
        EXPECT_TRUE(fs::exists(queued[0]) && fs::exists(queued[1]));
    }
    // The other account prints beside the user, with settings of its own.
    const tooltest::Run theirs =
        asOther({"WINPLAT_SETTINGS=user=other", DRVPRINT_EXE, "--root", office.string(), "-o",
                 (TempOf(s) / "theirs.prn").string(), kPage});
    EXPECT_EQ(theirs.code, 0) << theirs.err;
    EXPECT_EQ(ReadText(TempOf(s) / "theirs.prn").find("HOLDKEY"), std::string::npos);
    // The user's next job is as secure as the first.
    const Job next = Print(s, {"--root", office.string()}, "");
    EXPECT_EQ(next.run.code, 0) << next.run.err;
    EXPECT_NE(next.stream.find("HOLDKEY=\"73190542\""), std::string::npos);
    EXPECT_EQ(ReadText(hive), settings);
    const std::string listed = Queue(office, "Office Printer");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;
}

// Every account that shares a sandbox as the README says keeps printing
// preferences of its own on every printer, one registered before the
// sandbox was shared and one after, while the printers' folders stay their
// administrator's alone: two accounts in turn store theirs, read them back
// and print by them, run after run, each getting its own. Each account's
// lie in its own settings file, which the other may not read, replace or
// remove.
TEST(DrvprintPrompts, EveryAccountOfASharedSandboxKeepsItsOwnPreferences) {
    SKIP_WITHOUT_MODELS();
    if (::geteuid() != 0) GTEST_SKIP() << "another account is the superuser's to become";
    Scratch s;
    const fs::path office = s.dir / "office";
    auto registration = [&](const char* name) {
        return RunTool(kRegprinter, {"--root", office.string(), "--name", name, "--driver-dir",
                                     DRV_DRIVER_DIR, "--data-file", "LX4535.SPC", "--copy-driver"});
    };
    const tooltest::Run first = registration("Office Printer");
    ASSERT_EQ(first.code, 0) << first.err;
    std::string lines;
    ASSERT_EQ(ShareAsTheReadmeSays(office, &lines), 0) << lines;
    const tooltest::Run later = registration("Later");
    ASSERT_EQ(later.code, 0) << later.err;
    // The printers' folders writable by their administrator alone.
    const fs::path printers = office / "spooler" / "printers";
    fs::permissions(printers, static_cast<fs::perms>(0755));
    for (const auto& e : fs::recursive_directory_iterator(printers))
        if (e.is_directory()) fs::permissions(e.path(), static_cast<fs::perms>(0755));
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(printers))
            files[e.path().string()] = e.is_regular_file() ? ReadText(e.path()) : "folder";
        return files;
    };
    const std::map<std::string, std::string> printersBefore = snapshot();
    const fs::path open = s.dir / "open";  // where either account's tools write
    fs::create_directories(open);
    fs::permissions(s.dir, fs::perms::all);
    fs::permissions(open, fs::perms::all);
    // A tool run by the administrator (the sandbox's user) or by another
    // account, which gives itself a user of its own.
    auto as = [&](bool other, const std::string& tool, std::vector<std::string> args) {
        if (other && tool == SHEETSHOT_EXE) args.insert(args.begin(), {"--setting", "user=other"});
        args.insert(args.begin(), tool);
        if (other) args.insert(args.begin(), "WINPLAT_SETTINGS=user=other");
        args.insert(args.begin(), "TMPDIR=" + open.string());
        if (!other) return RunTool("/usr/bin/env", args);
        args.insert(args.begin(),
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env"});
        return RunTool("/usr/bin/setpriv", args);
    };
    struct Paper {
        int code;          // its DEVMODE code
        const char* name;  // as a job names it
    } const papers[] = {{9, "A4"}, {1, "LETTER"}, {8, "A3"}, {5, "LEGAL"}};
    const std::string ok = s.Write("ok.json", R"({"steps": [{"ok": true}]})");
    int n = 0;
    for (int round = 0; round < 2; ++round) {
        // Each account stores its own paper on each printer, in turn.
        std::map<std::pair<std::string, bool>, const Paper*> stored;
        for (const char* printer : {"Office Printer", "Later"}) {
            for (const bool other : {false, true}) {
                const Paper& paper =
                    papers[(round + other + (printer[0] == 'L' ? 2 : 0)) % std::size(papers)];
                stored[{printer, other}] = &paper;
                SCOPED_TRACE(std::string(printer) + (other ? ", the other account" : "") +
                             ", round " + std::to_string(round));
                const std::string steps =
                    s.Write("paper" + std::to_string(++n) + ".json",
                            R"({"steps": [{"select": 112, "data": )" + std::to_string(paper.code) +
                                R"(}, {"ok": true}]})");
                const tooltest::Run sheet =
                    as(other, SHEETSHOT_EXE,
                       {"--root", office.string(), "--printer", printer, "--steps", steps,
                        (open / ("stored" + std::to_string(n))).string()});
                ASSERT_EQ(sheet.code, 0) << sheet.err;
            }
        }
        // Each reads its own back, and prints by it.
        for (const auto& [which, paper] : stored) {
            const auto& [printer, other] = which;
            SCOPED_TRACE(printer + (other ? ", the other account" : "") + ", round " +
                         std::to_string(round));
            const fs::path shown = open / ("shown" + std::to_string(++n));
            const tooltest::Run sheet = as(other, SHEETSHOT_EXE,
                                           {"--root", office.string(), "--printer", printer,
                                            "--read-only", "--steps", ok, shown.string()});
            ASSERT_EQ(sheet.code, 0) << sheet.err;
            EXPECT_NE(ReadText(shown / "devmode.txt")
                          .find("\ndmPaperSize " + std::to_string(paper->code) + "\n"),
                      std::string::npos)
                << ReadText(shown / "devmode.txt");
            const fs::path stream = open / ("job" + std::to_string(n) + ".prn");
            const tooltest::Run job = as(other, DRVPRINT_EXE,
                                         {"--root", office.string(), "--printer", printer, "--mode",
                                          "vector", "-o", stream.string(), kPage});
            ASSERT_EQ(job.code, 0) << job.err;
            EXPECT_NE(ReadText(stream).find(std::string("@PJL SET PAPER=") + paper->name + "\r\n"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(snapshot(), printersBefore)
        << "the printers' folders as their administrator left them";
    // Each account's lie in its own settings file, owner-only, which the
    // other may not read, replace or remove.
    fs::path mine, theirs;
    for (const auto& e : fs::directory_iterator(office / "registry")) {
        if (e.path().extension() != ".hive") continue;
        struct stat st {};
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << e.path();
        (st.st_uid == 0 ? mine : theirs) = e.path();
    }
    ASSERT_FALSE(mine.empty());
    ASSERT_FALSE(theirs.empty());
    const std::string settings = ReadText(mine);
    struct Attempt {
        const char* label;
        std::string command;
    } const attempts[] = {
        {"read the administrator's preferences", "cat \"$0\" > /dev/null"},
        {"replace them", "cp \"$1\" \"$0.mine\" && mv -f \"$0.mine\" \"$0\""},
        {"remove them", "rm -f \"$0\""},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.label);
        const tooltest::Run r = RunTool(
            "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh",
                                 "-c", a.command, mine.string(), theirs.string()});
        EXPECT_NE(r.code, 0) << "the other account could " << a.label;
        EXPECT_EQ(ReadText(mine), settings);
    }
}

// Two accounts on one sandbox that both may write in it: the user's
// settings file is the account's that stored it, and the user's IDs and
// password are sealed with a key only that account may open. The other
// account's sheet and jobs are refused before anything is shown or printed
// where the settings file or the key is not its own (read as empty, the
// secrets would print without them and an OK would store them so), and so
// is its sheet where it may not store all an OK stores. The first
// account's settings stay byte for byte, and its next job carries its IDs.
TEST(DrvprintPrompts, AnotherAccountNeverEmptiesTheUsersSecrets) {
    SKIP_WITHOUT_MODELS();
    if (::geteuid() != 0) GTEST_SKIP() << "another account is the superuser's to become";
    Scratch s;
    const fs::path office = s.dir / "office";
    const tooltest::Run stored = StoreSecureMailbox(s, office, "ab12cd34", "sheet");
    ASSERT_EQ(stored.code, 0) << stored.err;
    // What the first account stored: its settings file, which holds its
    // DEVMODE too.
    std::map<fs::path, std::string> before;
    fs::path key;
    for (const auto& e : fs::recursive_directory_iterator(office)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".key") key = e.path();
        if ((name.rfind("user-", 0) == 0 && e.path().extension() == ".hive") ||
            e.path().extension() == ".dm")
            before[e.path()] = ReadText(e.path());
    }
    ASSERT_EQ(before.size(), 1u);
    ASSERT_FALSE(key.empty());
    fs::path hive;
    for (const auto& [file, bytes] : before)
        if (file.extension() == ".hive") hive = file;
    // Both may write the sandbox; the key and the settings file stay their
    // maker's alone.
    const fs::perms both = fs::perms::group_read | fs::perms::group_write | fs::perms::others_read |
                           fs::perms::others_write;
    fs::permissions(s.dir, fs::perms::all);  // where the other's job writes its stream
    // The sandbox's copy of the driver folder stays writable by its owner
    // alone, as the README's share lines leave it: others load its code.
    const fs::path driverCopy = office / "driver";
    auto share = [&] {  // again after each job of the first account's
        fs::permissions(office, fs::perms::all);
        for (auto e = fs::recursive_directory_iterator(office);
             e != fs::recursive_directory_iterator(); ++e) {
            if (e->path() == driverCopy) {
                e.disable_recursion_pending();
                continue;
            }
            if (e->path() != key && e->path() != hive)
                fs::permissions(
                    e->path(), e->is_directory() ? fs::perms::all : both,
                    e->is_directory() ? fs::perm_options::replace : fs::perm_options::add);
        }
    };
    const fs::path open = s.dir / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    const std::string steps = s.Write("ok.json", R"({"steps": [{"page": "Job Type"}]})");
    struct Case {
        const char* label;
        bool hiveTheirs;        // the settings file is the other account's
        bool keyTheirs;         // the other account may open the key
        fs::path closed;        // a folder the other account may read, not write
        const char* sheetSays;  // why the other's sheet is refused
        fs::path named;         // and what it names
        int jobCode;            // the other's job
        const char* jobSays;
        bool sticky = false;  // the settings folder is sticky, as the README's share lines make it
    } const cases[] = {
        {"the settings file is the first account's", false, false, "",
         "belongs to another account (root, uid 0)", hive, 1,
         "belongs to another account (root, uid 0)"},
        {"the settings file is the first account's, in a sticky folder", false, false, "",
         "belongs to another account (root, uid 0)", hive, 1,
         "belongs to another account (root, uid 0)", true},
        {"the key is the first account's", true, false, "", "belong to the account that made it",
         key, 1, "belong to the account that made it"},
        {"the settings folder is the first account's", true, true, office / "registry",
         "cannot store the printing preferences", office / "registry", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        share();
        ASSERT_EQ(::chown(key.c_str(), c.keyTheirs ? 65534 : 0, c.keyTheirs ? 65534 : 0), 0);
        ASSERT_EQ(::chown(hive.c_str(), c.hiveTheirs ? 65534 : 0, c.hiveTheirs ? 65534 : 0), 0);
        if (c.sticky) fs::permissions(office / "registry", fs::perms::all | fs::perms::sticky_bit);
        if (!c.closed.empty())
            fs::permissions(c.closed, fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
        const tooltest::Run sheet = RunTool(
            "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env",
                                 "TMPDIR=" + open.string(), SHEETSHOT_EXE, "--root",
                                 office.string(), "--steps", steps, (open / "shown").string()});
        EXPECT_EQ(sheet.code, 1) << sheet.err;
        EXPECT_NE(sheet.err.find(c.sheetSays), std::string::npos) << sheet.err;
        EXPECT_NE(sheet.err.find("--setting user=NAME"), std::string::npos) << sheet.err;
        EXPECT_NE(sheet.err.find(c.named.string()), std::string::npos) << sheet.err;
        EXPECT_FALSE(fs::exists(open / "shown" / "devmode.bin")) << "the sheet was not opened";
        // Another account's file, or key: the mend this account can apply
        // (a user of its own) leads, and moving the file aside is offered
        // only where this account may (not in a sticky folder of another's).
        const auto mendFirst = [&](const std::string& err, const std::string& mend,
                                   const std::string& stopped) {
            if (c.jobCode == 0) return;
            EXPECT_LT(err.find(mend), err.find(stopped)) << err;
            if (c.hiveTheirs) return;
            EXPECT_EQ(err.find("move it aside") != std::string::npos, !c.sticky) << err;
        };
        mendFirst(sheet.err, "--setting user=NAME", "the sheet was not opened");
        const Job theirs = Print(s, {"--root", office.string()}, "", true);
        EXPECT_EQ(theirs.run.code, c.jobCode) << theirs.run.err;
        EXPECT_NE(theirs.run.err.find(c.jobSays), std::string::npos) << theirs.run.err;
        if (c.jobCode == 0) {
            EXPECT_NE(theirs.stream.find("HOLDKEY=\"73190542\""), std::string::npos);
        } else {
            EXPECT_NE(theirs.run.err.find(c.named.string()), std::string::npos) << theirs.run.err;
            // How this account gets a user of its own: drvprint has no
            // --setting, its environment gives one.
            EXPECT_NE(theirs.run.err.find("WINPLAT_SETTINGS='user=NAME'"), std::string::npos)
                << theirs.run.err;
            mendFirst(theirs.run.err, "WINPLAT_SETTINGS='user=NAME'", "nothing was printed");
            EXPECT_EQ(theirs.stream, "") << "nothing was printed";
        }
        for (const auto& [file, bytes] : before)
            EXPECT_EQ(ReadText(file), bytes) << file << " stays byte for byte";
        ASSERT_EQ(::chown(key.c_str(), 0, 0), 0);
        ASSERT_EQ(::chown(hive.c_str(), 0, 0), 0);
        const Job mine = Print(s, {"--root", office.string()}, "");
        EXPECT_EQ(mine.run.code, 0) << mine.run.err;
        EXPECT_NE(mine.stream.find("HOLDKEY=\"73190542\""), std::string::npos)
            << "the first account's next job carries its IDs";
    }
}

}  // namespace
