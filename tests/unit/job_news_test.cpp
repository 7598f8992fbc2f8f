#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_fixture.h"

namespace formpad {
namespace {

using testing::Char;
using testing::Extended;
using testing::kEscKey;
using testing::ProgramFixture;

constexpr int kLastRow = 24;
const KeyStroke kAltP = Extended(scan::kP);

// The whole program, its jobs left open by the port (as a queue leaves a job
// it has not seen end), and row 24 at every key wait.
struct OpenJobsRun : ProgramFixture {
  std::vector<std::string> lastRowAtWaits;

  OpenJobsRun() {
    pc.printers.receipt = JobReceipt{0, "job 5", true, ""};
    pc.printers.destinations[0] = {"cups:epson", false};
    pc.keys.beforeKey = [this] { lastRowAtWaits.push_back(Trimmed(kLastRow)); };
  }
};

// Word of jobs that ended after their confirmation comes at key waits, each
// at a wait of its own, naming the form by its number and recipient; a job
// that simply printed is told no more.
TEST(LateNews, EachEndIsToldAtAKeyWaitOfItsOwn) {
  OpenJobsRun run;
  run.pc.printers.onJobEnd = [&run] {
    if (run.pc.printers.jobsBegun != 3) return;
    run.pc.printers.news = {{1, JobFate::kFailed, "not printed: CUPS aborted the job"},
                            {2, JobFate::kPrinted, ""},
                            {3, JobFate::kPrinted, "the abandoned form was printed after all"}};
  };
  // Three forms: each key typed between prints makes the form another one.
  run.pc.Type({kAltP, Char('p'), Char('Q'), kAltP, Char('p'), Char('R'), kAltP, Char('p'),
               Char('x'), Char('y'), Char('z')});
  run.RunUntilKeysRunOut();
  const std::vector<std::string> told(run.lastRowAtWaits.end() - 4, run.lastRowAtWaits.end());
  EXPECT_EQ(told, (std::vector<std::string>{
                      "Form 3 is with the scheduler: LPT1, cups:epson job 5; its end will be told",
                      "Form 1 (sample data by ov...) on LPT1: not printed: CUPS aborted the job",
                      "Form 3 (sample data by ov...) on LPT1: the abandoned form was printed after "
                      "all",
                      ""}));
  const std::vector<RecordedForm>& forms = run.program.PrinterInUse().Record().Forms();
  ASSERT_EQ(forms.size(), 3U);
  EXPECT_EQ(forms[0].jobs.at(0).fate, JobFate::kFailed);
  EXPECT_EQ(forms[0].jobs.at(0).reason, "CUPS aborted the job");
  EXPECT_EQ(forms[1].jobs.at(0).fate, JobFate::kPrinted);
  EXPECT_EQ(forms[2].jobs.at(0).fate, JobFate::kPrinted);
  EXPECT_EQ(run.pc.printers.newsAsks.back(), NewsAsk::kIfDue) << "a key wait asks when due";
}

// Quit leaves jobs whose end is not known with their scheduler: the question
// stays as it is, with that said on the row below it, and the summary after
// the end names them.
TEST(LateNews, TheQuitQuestionSaysWhatIsStillOpen) {
  OpenJobsRun run;
  run.pc.Type({kAltP, Char('p'), kEscKey, Char('y')});
  EXPECT_EQ(run.RunToEnd(), 0);
  ASSERT_GE(run.lastRowAtWaits.size(), 2U);
  EXPECT_EQ(run.lastRowAtWaits.back(),
            "1 job has not ended yet; what is known of it is told after Quit");
  const std::vector<std::string> summary = run.program.RunSummaryLines();
  ASSERT_FALSE(summary.empty());
  EXPECT_NE(std::find_if(summary.begin(), summary.end(),
                         [](const std::string& line) {
                           return line.find("form 1") != std::string::npos &&
                                  line.find("cups:epson job 5") != std::string::npos;
                         }),
            summary.end());
  EXPECT_EQ(run.pc.printers.newsAsks.back(), NewsAsk::kNow) << "asked once more at the end";
}

// A run that printed nothing writes nothing after its end.
TEST(LateNews, NoSummaryForARunThatSentNoForm) {
  ProgramFixture run;
  run.pc.Type({kEscKey, Char('y')});
  EXPECT_EQ(run.RunToEnd(), 0);
  EXPECT_TRUE(run.program.RunSummaryLines().empty());
}

}  // namespace
}  // namespace formpad
