/*
 * Carries a replace from its arguments to the rebuilt file: the pattern is prepared first, then
 * the resource is opened, a plan is made from its texts and printed, and the plan is committed
 * once the options or the user agree. Every way out before the commit leaves the file unchanged.
 * The same resource object serves the plan and the commit, so it has to live until the function
 * returns.
 */
#include "game/rsctool/rscreplacecmd.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/rsclib/rsclinediff.h"
#include "game/rsclib/rscreplace.h"
#include "game/rsclib/rsctext.h"
#include "platform/pconsole.h"

namespace {

// Zero takes the many form, as in "0 texts refused".
const char* plural(size_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

// Each touched text: its line, its diff, the matches it leaves, the check's
// warnings; then the counts. The diffs are for a plan a person reads: one
// that asks, a dry run, or --show; past replace_plan_diff_lines the texts
// are only counted.
void print_plan(const RSCTOOL_ARGS_TYPE& args, const REPLACE_PLAN_TYPE& plan) {
  // Off for --yes alone; adding --show or --dry-run turns the diffs on again.
  bool diff = args.has(OPT_SHOW) || args.has(OPT_DRY_RUN) || !args.has(OPT_YES);
  bool colour = pout_is_terminal();
  size_t diff_lines = 0;
  size_t unshown = 0;  // changed texts whose diff was left out
  for (const REPLACE_TEXT_TYPE& text : plan.texts) {
    if (text.refused) {
      report("%s: text %d refused: %s", args.file_name.c_str(), text.text_index,
             text.refusal.message.c_str());
    } else if (text.replaced > 0) {
      out_printf("  changed %6d  %zu %s\n", text.text_index, text.replaced,
                 plural(text.replaced, "occurrence", "occurrences"));
      // Tested before the diff is made, so a shown diff is whole and the total may pass the cap:
      // with 403 lines each, 24 diffs make 9672, the 25th is still shown and brings 10075, and the
      // 26th is counted.
      if (diff && diff_lines >= replace_plan_diff_lines) {
        ++unshown;
      } else if (diff) {
        std::string label =
            args.file_name + " " + std::to_string(text.text_index);
        std::string shown =
            unified_line_diff(lossless_export(text.before, CHARSET_CP437),
                              lossless_export(text.after, CHARSET_CP437), label,
                              label + " replaced", colour);
        diff_lines +=
            static_cast<size_t>(std::count(shown.begin(), shown.end(), '\n'));
        // Passed as an argument, since a text may hold its own %d.
        out_printf("%s", shown.c_str());
      }
    }
    // Outside the chain above, so that matches left alone are told for refused and unchanged texts
    // too.
    if (text.left > 0) {
      out_printf(
          "  left    %6d  %zu %s that would swallow a code or cut "
          "a character\n",
          text.text_index, text.left,
          plural(text.left, "occurrence", "occurrences"));
    }
    for (const CHECK_PROBLEM_TYPE& problem : text.warnings) {
      report("warning: %d:%d: %s", text.text_index, problem.line,
             problem.message.c_str());
    }
  }
  out_printf("%zu %s in %zu %s, %zu %s refused", plan.occurrences,
             plural(plan.occurrences, "occurrence", "occurrences"),
             plan.changed_texts, plural(plan.changed_texts, "text", "texts"),
             plan.refused_texts, plural(plan.refused_texts, "text", "texts"));
  if (plan.left > 0) out_printf(", %zu left as they are", plan.left);
  out_printf("\n");
  if (unshown > 0) {
    out_printf(
        "The diffs of %zu changed %s are not shown, past %zu lines of "
        "diffs; --only INDEX,... shows theirs.\n",
        unshown, plural(unshown, "text", "texts"), replace_plan_diff_lines);
  }
}

}  // namespace

int run_replace(const RSCTOOL_ARGS_TYPE& args) {
  REPLACE_OPTIONS_TYPE options;
  options.ignore_case = args.has(OPT_IGNORE_CASE);
  options.regex = args.has(OPT_REGEX);
  options.whole_word = args.has(OPT_WHOLE_WORD);
  TEXT_REPLACE_TYPE replace;
  RSC_FAULT_TYPE fault;
  // Done before the file is opened, so a bad FIND or WITH ends as a usage error without waiting
  // for a lock.
  if (!replace.prepare(args.positional[0], args.positional[1], options,
                       fault)) {
    report_fault(fault);
    return exit_usage;
  }
  bool dry_run = args.has(OPT_DRY_RUN);
  // Held from the plan to the commit, exclusive for a run that may
  // rebuild, as the imports hold it.
  RESOURCE_TYPE resource;
  if (!resource.open(args.file_name, !dry_run, fault, report_waiting)) {
    report_fault(fault);
    return exit_failure;
  }
  REPLACE_PLAN_TYPE plan;
  if (!plan_replace(resource, args.file_name, replace, args.only, plan,
                    fault)) {
    report_fault(fault);
    // A pattern past its time is refused as one past its size is.
    return replace.out_of_time() ? exit_usage : exit_failure;
  }
  print_plan(args, plan);
  // Comes before the dry-run exit, so a dry run with a refused text fails as the real run would.
  if (plan.refused_texts > 0 && !args.has(OPT_SKIP_REFUSED)) {
    report(
        "%zu %s refused; nothing changed (--skip-refused changes the "
        "others)",
        plan.refused_texts, plural(plan.refused_texts, "text", "texts"));
    return exit_failure;
  }
  // Also reached when --skip-refused leaves no other text to change.
  if (plan.changed_texts == 0) {
    out_printf("Nothing to change.\n");
    return exit_failure;
  }
  if (dry_run) return exit_success;
  if (!args.has(OPT_YES) && !confirm_rebuild(args.file_name)) {
    report("nothing changed");
    return exit_failure;
  }
  REPLACE_COMMIT_TYPE commit;
  if (!replace_changes(resource, args.file_name, plan, commit, fault)) {
    report_fault(fault);
    return exit_failure;
  }
  for (int16_t text_index : commit.kept) {
    report("%s: text %d changed since the plan; kept as it is",
           args.file_name.c_str(), text_index);
  }
  // When every planned text was changed by another run, the list is empty and no rebuild is
  // started.
  if (commit.changes.empty()) {
    out_printf("Nothing to change.\n");
    return exit_failure;
  }
  return commit_changes(resource, args.file_name, commit.changes)
             ? exit_success
             : exit_failure;
}
