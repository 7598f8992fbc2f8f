/*
 * Checks the bookkeeping of a print run with hand-made forms and jobs, so no printer or screen
 * takes part. Typed box text is turned into cents and back; FormSent files each job under a form
 * number chosen by the form's values; JobEnded later finds a job by its ticket and settles its
 * fate; RunSummary turns the finished record into the operator's lines and totals. A job has to be
 * sent before word of its end can be matched to it. Each record lives in one test or one table
 * case, so form numbers start again at 1 there.
 */
#include "print/run_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "form/form_layout.h"

namespace formpad {
namespace {

// The largest total that fits: 9223372036854775807 cents, written 92,233,720,368,547,758.07. One
// cent more has to be refused or reported as too large, not wrapped round to a negative amount.
constexpr std::int64_t kMostCents = std::numeric_limits<std::int64_t>::max();

// A form as the editor keeps it: every field blank to its full width, and
// what was typed followed by blanks. Boxes are screen 3's fields.
FormTable Form(std::string_view recipient,
               const std::vector<std::pair<int, std::string_view>>& boxes = {}) {
  FormTable form;
  // Pads to the field's length, but keeps text that is already longer: resize to the field length
  // alone would cut it without a word, and the test would then run on other text than it names.
  const auto keep = [&form](int screen, int field, std::string_view typed) {
    std::string text(typed);
    text.resize(std::max(text.size(), static_cast<std::size_t>(FieldLength(screen, field))), ' ');
    form.At(screen, field) = text;
  };
  // The blanks go in first, since keep replaces a field's whole text; run after the recipient and
  // the boxes, this loop would wipe them.
  for (int screen = 1; screen <= kScreenCount; ++screen) {
    for (int field = 1; field <= FieldCount(screen); ++field) keep(screen, field, "");
  }
  keep(2, 2, recipient);
  for (const auto& [box, typed] : boxes) keep(3, box, typed);
  return form;
}

// Takes the form by value, so the caller's own form stays unvoided and both can be sent to one
// record. The X in screen 1's first field is the only difference between them.
FormTable Voided(FormTable form) {
  form.At(1, 1) = "X";
  return form;
}

// A job on port 1 whose name follows from its ticket: ticket 12 gives "job 12", which the summary
// shows after the destination.
FormJob CupsJob(int ticket, JobFate fate, std::string reason = "") {
  return {ticket, 1, "cups:q", "job " + std::to_string(ticket), fate, std::move(reason)};
}

// Zero and no value are different answers: a box without digits but for blanks and a dollar sign
// counts as 0, while text that cannot be read gives nullopt, which the summary reports by box.
TEST(AmountInCents, ReadsWhatTheOperatorTyped) {
  struct Case {
    std::string_view typed;
    std::optional<std::int64_t> cents;
  };
  // Commas are optional, but once used they must part the digits in threes all the way:
  // "1,000,000" is read, "1234,567" and "1,23" are not. One decimal digit means tenths, so "12.5"
  // is 1250 cents; a third decimal is refused, not rounded. The last accepted amount is
  // kMostCents, and the same amount plus one cent is the last refused.
  const Case cases[] = {
      // Untouched and emptied boxes are no money, not a mistake.
      {"", 0},
      {"   ", 0},
      {"  $         ", 0},
      {"1234.56", 123456},
      {" $1,234.56 ", 123456},
      {"  $ 45.5   ", 4550},
      {"12.5", 1250},
      {"0.07", 7},
      {".5", 50},
      {"12.", 1200},
      {"1,000,000", 100000000},
      {"92233720368547758.07", kMostCents},
      {"12a", std::nullopt},
      {"-5", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1,23", std::nullopt},
      {"1,2345", std::nullopt},
      {"1234,567", std::nullopt},
      {",123", std::nullopt},
      {"1 234", std::nullopt},
      {"12.345", std::nullopt},
      {"$$5", std::nullopt},
      {"5$", std::nullopt},
      {".", std::nullopt},
      {"$,", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"92233720368547758.08", std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(AmountInCents(test.typed), test.cents) << '"' << test.typed << '"';
  }
}

// What the summary shows of a total must read back as the total it added up.
TEST(AmountInCents, TextGroupsThousandsAndReadsBack) {
  struct Case {
    std::int64_t cents;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "0.00"},
      {7, "0.07"},
      {99999, "999.99"},
      {100000, "1,000.00"},
      {123456, "1,234.56"},
      {100000000, "1,000,000.00"},
      {kMostCents, "92,233,720,368,547,758.07"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(AmountText(test.cents), test.text);
    EXPECT_EQ(AmountInCents(test.text), test.cents) << test.text;
  }
  // Negative amounts are only written, not read back, because AmountInCents refuses a minus sign.
  EXPECT_EQ(AmountText(-123456), "-1,234.56");
  // The smallest value is one cent further from zero than the largest, so its sign cannot simply
  // be turned round in 64 bits; the text has to end in .08, not .07.
  EXPECT_EQ(AmountText(std::numeric_limits<std::int64_t>::min()), "-92,233,720,368,547,758.08");
}

// The number belongs to the values, not to the order of sending or to success. A failed first job
// already takes number 1, and the unchanged form returns to it even after form 2 has been sent in
// between.
TEST(RunRecord, ReprintKeepsItsNumberAndAChangedFormGetsTheNext) {
  RunRecord record;
  const FormTable jane = Form("JANE ROE", {{1, "100.00"}});
  const FormTable janeChanged = Form("JANE ROE", {{1, "100.01"}});
  EXPECT_EQ(record.FormSent(jane, CupsJob(1, JobFate::kFailed, "the queue is stopped")), 1);
  EXPECT_EQ(record.FormSent(jane, CupsJob(2, JobFate::kPrinted)), 1);
  EXPECT_EQ(record.FormSent(janeChanged, CupsJob(3, JobFate::kPrinted)), 2);
  EXPECT_EQ(record.FormSent(jane, CupsJob(4, JobFate::kOpen)), 1);
  EXPECT_EQ(record.FormSent(Voided(jane), CupsJob(5, JobFate::kPrinted)), 3);

  // Stops the test here if the count is wrong, since the lines below index into the list.
  ASSERT_EQ(record.Forms().size(), 3U);
  const RecordedForm& first = record.Forms()[0];
  EXPECT_EQ(first.values, jane);
  std::vector<int> tickets;
  for (const FormJob& job : first.jobs) tickets.push_back(job.ticket);
  // Jobs stay in sending order under their form; ticket 3 went to form 2 and ticket 5 to the
  // voided form 3.
  EXPECT_EQ(tickets, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(record.Forms()[1].number, 2);
  EXPECT_EQ(record.Forms()[2].number, 3);
}

// Only a job still open, or whose fate was not known, learns its fate; a
// late word from the devices never undoes a printed or failed job.
TEST(RunRecord, JobEndedSettlesOnlyWhatIsNotSettled) {
  // The reason shows whether the word was taken: "said" replaces "before" only together with an
  // accepted fate. That tells apart the cases where the fate alone looks unchanged: unknown to
  // unknown takes the new reason, open to open keeps the old one.
  struct Case {
    JobFate before;
    JobFate ended;
    JobFate after;
    std::string_view reason;
  };
  const Case cases[] = {
      {JobFate::kOpen, JobFate::kPrinted, JobFate::kPrinted, "said"},
      {JobFate::kOpen, JobFate::kFailed, JobFate::kFailed, "said"},
      {JobFate::kOpen, JobFate::kUnknown, JobFate::kUnknown, "said"},
      {JobFate::kOpen, JobFate::kOpen, JobFate::kOpen, "before"},
      {JobFate::kUnknown, JobFate::kPrinted, JobFate::kPrinted, "said"},
      {JobFate::kUnknown, JobFate::kFailed, JobFate::kFailed, "said"},
      {JobFate::kUnknown, JobFate::kUnknown, JobFate::kUnknown, "said"},
      {JobFate::kUnknown, JobFate::kOpen, JobFate::kUnknown, "before"},
      {JobFate::kPrinted, JobFate::kOpen, JobFate::kPrinted, "before"},
      {JobFate::kPrinted, JobFate::kFailed, JobFate::kPrinted, "before"},
      {JobFate::kPrinted, JobFate::kUnknown, JobFate::kPrinted, "before"},
      {JobFate::kFailed, JobFate::kPrinted, JobFate::kFailed, "before"},
      {JobFate::kFailed, JobFate::kOpen, JobFate::kFailed, "before"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << "from " << static_cast<int>(test.before) << " to "
                                    << static_cast<int>(test.ended));
    RunRecord record;
    record.FormSent(Form("JANE ROE"), CupsJob(7, test.before, "before"));
    // The form comes back even when its job was already settled and nothing changed; a null result
    // means that no form was found for the ticket.
    const RecordedForm* form = record.JobEnded(7, test.ended, "said");
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->jobs.size(), 1U);
    EXPECT_EQ(form->jobs[0].fate, test.after);
    EXPECT_EQ(form->jobs[0].reason, test.reason);
  }
}

TEST(RunRecord, JobEndedFindsTheFormByItsTicketAmongOpenJobs) {
  RunRecord record;
  record.FormSent(Form("JANE ROE"), CupsJob(11, JobFate::kOpen));
  record.FormSent(Form("JOHN DOE"), CupsJob(12, JobFate::kOpen));
  record.FormSent(Form("JOHN DOE"), CupsJob(13, JobFate::kOpen));
  // Ticket 0 marks a job that was never sent. It is recorded with its failure, but is not among
  // the open jobs.
  record.FormSent(Form("ACME CO"), {0, 2, "lpt2.prn", "", JobFate::kFailed, "No space left"});
  EXPECT_EQ(record.OpenJobs(), 3);

  // Ticket 13 is the second job of form 2, so the search has to look past a form's first job; job
  // 12 of the same form stays open and the open count falls from 3 to 2.
  const RecordedForm* ended = record.JobEnded(13, JobFate::kPrinted, "");
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->number, 2);
  EXPECT_EQ(ended->jobs[0].fate, JobFate::kOpen);
  EXPECT_EQ(ended->jobs[1].fate, JobFate::kPrinted);
  EXPECT_EQ(record.OpenJobs(), 2);

  // A pattern's or a feed's job, and the ticket of a job never sent.
  EXPECT_EQ(record.JobEnded(99, JobFate::kPrinted, ""), nullptr);
  // A recorded job does carry ticket 0, yet looking for 0 must find nothing, or word of one unsent
  // job would be pinned on another.
  EXPECT_EQ(record.JobEnded(0, JobFate::kPrinted, ""), nullptr);
  EXPECT_EQ(record.Forms()[2].jobs[0].fate, JobFate::kFailed);
  EXPECT_EQ(record.OpenJobs(), 2);
}

// One run with every fate a form can meet, on two ports.
TEST(RunSummary, TellsEachFormsFateAndTheTotalsOfThosePrinted) {
  RunRecord record;
  // Box 9 is a check box, and never an amount. A reprint whose fate is not
  // known is no news about a form already printed.
  const FormTable jane =
      Form("JANE ROE", {{1, "  $1,000.00 "}, {4, "200"}, {7, "12,3a"}, {9, "X"}});
  record.FormSent(jane, {11, 2, "lpt2.prn", "", JobFate::kPrinted, ""});
  record.FormSent(jane, CupsJob(12, JobFate::kUnknown, "abandoned"));
  // Never printed: its amounts are neither checked nor added up.
  const FormTable acme = Form("ACME CO", {{1, "5000"}, {2, "oops"}});
  record.FormSent(acme, {0, 2, "lpt2.prn", "", JobFate::kFailed, "No space left on device"});
  record.FormSent(acme, CupsJob(13, JobFate::kFailed, "the queue is stopped"));
  // Abandoned, printed again on LPT2, and then the scheduler printed the first.
  const FormTable john = Form("JOHN DOE", {{3, "  $ 45.5"}, {8, "1,234,567.89"}});
  record.FormSent(john, CupsJob(14, JobFate::kUnknown, "abandoned"));
  record.FormSent(john, {15, 2, "lpt2.prn", "", JobFate::kPrinted, ""});
  // A voided form has no name to show and none of its amounts count.
  const FormTable voided = Voided(Form("", {{1, "99.00"}, {7, "bad"}}));
  record.FormSent(voided, {16, 2, "lpt2.prn", "", JobFate::kPrinted, ""});
  record.FormSent(voided, CupsJob(17, JobFate::kOpen));
  record.FormSent(Form("MAY ROE", {{4, "50"}}), CupsJob(18, JobFate::kOpen));
  record.FormSent(Form("RAY ROE", {{1, "10"}}),
                  {19, 1, "cups:q", "", JobFate::kUnknown, "no answer"});
  // Settles the first of form 3's two jobs after the second had printed, so both now count as
  // printings.
  ASSERT_NE(record.JobEnded(14, JobFate::kPrinted, ""), nullptr);

  // A form printed twice counts once, under its first printed job in sending order: form 3 goes to
  // LPT1, forms 1 and 4 to LPT2. Form 2 failed twice and only its last failure is told. Withheld
  // is form 1's 200.00; reported is 1,000.00 + 45.50 + 1,234,567.89 = 1,235,613.39, without the
  // unreadable box 7, the voided form and the two forms not known.
  const std::vector<std::string> expected{
      "formpad: 3 forms printed: 1 on LPT1 (cups:q), 2 on LPT2 (lpt2.prn)",
      "formpad: form 3 (JOHN DOE) printed 2 times: LPT1 cups:q job 14, LPT2 lpt2.prn",
      "formpad: form 4 printed; not known yet: LPT1 cups:q job 17 (not ended yet)",
      "formpad: form 5 (MAY ROE) not known yet: LPT1 cups:q job 18 (not ended yet)",
      "formpad: form 6 (RAY ROE) not known whether printed: LPT1 cups:q: no answer",
      "formpad: form 2 (ACME CO) not printed: LPT1 cups:q job 13: the queue is stopped",
      "formpad: form 1 (JANE ROE) box 7 \"12,3a\" is not an amount; left out of the totals",
      "formpad: transmittal: 2 forms (1 voided form apart); not counted: 2 forms not known",
      "formpad: withheld (box 4) 200.00; reported (boxes 1-3, 5-8) 1,235,613.39",
  };
  EXPECT_EQ(RunSummary(record), expected);
}

TEST(RunSummary, SmallRunsSayOnlyWhatHappened) {
  struct Sent {
    FormTable values;
    FormJob job;
  };
  struct Case {
    const char* name;
    std::vector<Sent> sent;
    std::vector<std::string> lines;
  };
  const FormJob printer{3, 1, "/dev/usb/lp0", "", JobFate::kPrinted, ""};
  // Two forms are sent with this same ticket in one case, which does no harm here because this
  // test does not look jobs up by ticket.
  const FormJob command{4, 3, "|lp -d x", "", JobFate::kPrinted, ""};
  // An empty run gives no lines at all, and a run with nothing printed leaves out the transmittal
  // and the totals. The two totals overflow separately: box 1 at the limit plus 0.01 in box 2
  // cannot be added up, while box 4 still shows its 1.00.
  const std::vector<Case> cases{
      {"nothing sent", {}, {}},
      {"only a failure",
       {{Form("ACME CO"), {0, 1, "lpt1.prn", "", JobFate::kFailed, "Permission denied"}}},
       {"formpad: no form printed",
        "formpad: form 1 (ACME CO) not printed: LPT1 lpt1.prn: Permission denied"}},
      // Code page 437's U with diaeresis goes out as a plain U.
      {"one form with a name beyond ASCII",
       {{Form("M\x9aLLER", {{7, "$600"}}), printer}},
       {"formpad: 1 form printed: 1 on LPT1 (/dev/usb/lp0)", "formpad: transmittal: 1 form",
        "formpad: withheld (box 4) 0.00; reported (boxes 1-3, 5-8) 600.00"}},
      {"every form voided",
       {{Voided(Form("A")), command}, {Voided(Form("B")), command}},
       {"formpad: 2 forms printed: 2 on LPT3 (|lp -d x)",
        "formpad: transmittal: 0 forms (2 voided forms apart)",
        "formpad: withheld (box 4) 0.00; reported (boxes 1-3, 5-8) 0.00"}},
      {"totals past what an amount holds",
       {{Form("BIG", {{1, "92233720368547758.07"}, {4, "1"}, {2, "0.01"}}), printer}},
       {"formpad: 1 form printed: 1 on LPT1 (/dev/usb/lp0)", "formpad: transmittal: 1 form",
        "formpad: withheld (box 4) 1.00; reported (boxes 1-3, 5-8) too large to add up"}},
  };
  // A new record for each case keeps earlier forms out of the counts and lets the expected lines
  // begin at form 1.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    RunRecord record;
    for (const Sent& sent : test.sent) record.FormSent(sent.values, sent.job);
    EXPECT_EQ(RunSummary(record), test.lines);
  }
}

}  // namespace
}  // namespace formpad
