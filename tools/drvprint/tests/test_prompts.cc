// Prompted jobs through drvprint, end to end: the driver starts the prompt
// program, which shows the UI library's dialogs; a script answers them. What
// was typed reaches only its place in the printer stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/run_tool.h"
#include "testing/scratch.h"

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
};

Job Print(const Scratch& s, const std::vector<std::string>& options, const std::string& script) {
    std::vector<std::string> args = options;
    std::string scriptPath;
    if (!script.empty()) {
        scriptPath = s.Write("answers.json", script);
        args.insert(args.end(), {"--ui-script", scriptPath});
    }
    const std::string out = (s.dir / "job.prn").string();
    fs::remove(out);
    fs::remove(s.dir / "answers.history.json");
    args.insert(args.end(), {"--mode", "vector", "-o", out, kPage});
    Job j;
    j.run = RunTool(DRVPRINT_EXE, args);
    j.stream = ReadText(out);
    j.history = ReadText(s.dir / "answers.history.json");
    return j;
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
         Script(1350, {{1354, "73190542"}}),
         {"@PJL SET HOLDKEY=\"73190542\""},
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
        for (const char* secret : {"73190542", "ab12cd34", "4711"}) {
            EXPECT_EQ(j.history.find(secret), std::string::npos) << secret;
            EXPECT_EQ(j.run.err.find(secret), std::string::npos) << secret;
            EXPECT_EQ(j.run.out.find(secret), std::string::npos) << secret;
        }
    }
}

// Every job type on each sample model, as a user meets it: a type the model
// offers can be chosen on its Job Type page and prints with its hold
// attributes in the stream; any other cannot be chosen there, and drvprint
// refuses it (exit 2, nothing written) instead of printing an ordinary job
// whose pages anyone could take from the tray.
TEST(DrvprintPrompts, JobTypesAreCarriedOutOrRefused) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    // LX4535 asks for a confidential job's IDs whether --ask says so or not.
    const std::string ids = Script(1350, {{1352, "73190542"}, {1354, "1234"}});
    struct Case {
        const char* model;
        const char* type;
        bool offered;
        std::vector<std::string> pjl;  // the job's hold lines (after "@PJL ")
    } cases[] = {
        {"LX4535", "none", true, {"SET HOLD=OFF"}},
        {"LX4535", "check", true, {"SET HOLD=PROOF", "SET USERID=\"\""}},
        {"LX4535", "mailbox", true, {"SET HOLD=STORE", "SET USERID=\"\""}},
        {"LX4535", "secure", true, {"SET HOLD=SECURE", "SET USERID=\"\"", "SET HOLDKEY=\"\""}},
        {"LX4535", "memory", true, {"SET HOLD=STORE", "SET USERID=\"PUBLIC\""}},
        {"LX4535",
         "confidential",
         true,
         {"SET HOLD=SECURE", "SET USERID=\"PUBLIC\"", "SET HOLDKEY=\"1234\""}},
        {"LXC4530", "none", true, {"SET HOLD=OFF"}},
        {"LXC4530", "check", true, {"SET HOLD=PROOF", "SET USERID=\"\""}},
        {"LXC4530", "mailbox", true, {"SET HOLD=STORE", "SET USERID=\"\""}},
        {"LXC4530", "secure", true, {"SET HOLD=SECURE", "SET USERID=\"\"", "SET HOLDKEY=\"\""}},
        {"LXC4530", "memory", true, {"SET HOLD=STORE", "SET USERID=\"PUBLIC\""}},
        {"LXC4530",
         "confidential",
         true,
         {"SET HOLD=SECURE", "SET USERID=\"PUBLIC\"", "SET HOLDKEY=\"\""}},
        // No PJL items: its stream carries no job type at all.
        {"LX3020", "none", true, {}},
        {"LX3020", "check", false, {}},
        {"LX3020", "mailbox", false, {}},
        {"LX3020", "secure", false, {}},
        {"LX3020", "memory", false, {}},
        {"LX3020", "confidential", false, {}},
    };
    // The Job Type page, walked as a user would: the Job Type box, then the
    // type's button (263 + type), the sheet cancelled after.
    auto choose = [&s](const std::string& model, const std::vector<int>& types) {
        std::string steps = "{\"steps\": [{\"page\": \"Job Type\"}, {\"click\": 262}";
        for (int type : types) steps += ", {\"click\": " + std::to_string(263 + type) + "}";
        steps += ", {\"cancel\": true}]}";
        return RunTool(SHEETSHOT_EXE, {"--model", model, "--steps", s.Write("steps.json", steps),
                                       (s.dir / "sheet").string()});
    };
    const char* const kTypes[] = {"none", "check", "mailbox", "secure", "memory", "confidential"};
    std::map<std::string, std::vector<int>> chosen;  // by model: the offered types
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.type);
        const Job j = Print(s, {"--model", c.model, "--job-type", c.type}, ids);
        const int type = static_cast<int>(
            std::find_if(std::begin(kTypes), std::end(kTypes),
                         [&c](const char* t) { return std::string(t) == c.type; }) -
            std::begin(kTypes));
        if (!c.offered) {
            EXPECT_EQ(j.run.code, 2) << j.run.err;
            EXPECT_NE(j.run.err.find(std::string("the model does not offer --job-type ") + c.type),
                      std::string::npos)
                << j.run.err;
            EXPECT_FALSE(fs::exists(s.dir / "job.prn")) << "nothing is written";
            const tooltest::Run page = choose(c.model, {type});
            EXPECT_EQ(page.code, 1) << "the page offers it";
            EXPECT_NE(page.err.find("refused"), std::string::npos) << page.err;
            continue;
        }
        EXPECT_EQ(j.run.code, 0) << j.run.err;
        for (const std::string& line : c.pjl)
            EXPECT_NE(j.stream.find("@PJL " + line + "\r\n"), std::string::npos) << line;
        if (c.pjl.empty()) {
            EXPECT_EQ(j.stream.find("@PJL SET HOLD"), std::string::npos);
        }
        if (type != 0) chosen[c.model].push_back(type);
    }
    // Each model's offered types, one after the other on its page.
    for (const auto& [model, types] : chosen) {
        SCOPED_TRACE(model + "'s Job Type page");
        const tooltest::Run page = choose(model, types);
        EXPECT_EQ(page.code, 0) << page.err;
    }
}

// A job type whose model record needs a unit (here a hard disk) that the
// printer does not have installed: the printer's DC drops the type, and the
// job would print openly; it is refused as a type the model does not offer.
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
    } cases[] = {{"secure", 2}, {"mailbox", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const Job j = Print(s, {"--model", data, "--job-type", c.type}, "");
        EXPECT_EQ(j.run.code, c.code) << j.run.err;
        if (c.code == 2) {
            EXPECT_NE(j.run.err.find(std::string("does not offer --job-type ") + c.type),
                      std::string::npos)
                << j.run.err;
            EXPECT_FALSE(fs::exists(s.dir / "job.prn"));
        } else {
            EXPECT_NE(j.stream.find("@PJL SET HOLD=STORE\r\n"), std::string::npos);
        }
    }
}

TEST(DrvprintPrompts, CancelledOrUnansweredPromptsSendNothing) {
    SKIP_WITHOUT_MODELS();
    Scratch s;
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::string script;
    } cases[] = {
        {"cancel",
         {"--model", "LX4535", "--job-type", "secure", "--ask", "ids"},
         Script(1350, {}, 2)},
        {"no script", {"--model", "LX4535", "--job-type", "secure", "--ask", "ids"}, ""},
        {"combined, no script",
         {"--model", "LXC4530", "--job-type", "mailbox", "--ask", "ids"},
         ""},
        {"combined, cancel",
         {"--model", "LXC4530", "--job-type", "mailbox", "--ask", "ids"},
         Script(1370, {}, 2)},
        {"confidential asks without --ask on LX4535",
         {"--model", "LX4535", "--job-type", "confidential"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Job j = Print(s, c.options, c.script);
        EXPECT_EQ(j.run.code, 1) << j.run.err;
        EXPECT_NE(j.run.err.find("no spooler job received bytes"), std::string::npos) << j.run.err;
        EXPECT_TRUE(j.stream.empty());
        if (!c.script.empty()) {
            EXPECT_NE(j.history.find("\"template\""), std::string::npos);
        }
    }
    // Confidential print on LXC4530 asks only when --ask ids says so.
    const Job plain = Print(s, {"--model", "LXC4530", "--job-type", "confidential"}, "");
    EXPECT_EQ(plain.run.code, 0) << plain.run.err;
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
          "empty and exits 1",
          "the department prompt alone (LX4535, LX3020) has no Cancel, and a job whose "
          "department ID was not given prints without it"})
        EXPECT_NE(text.find(says), std::string::npos) << says << "\n" << help.out;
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

}  // namespace
