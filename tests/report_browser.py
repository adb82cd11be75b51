#!/usr/bin/python3
"""Opens a page of downloader-report in Chromium (headless, driven by Selenium) and checks it:
no script error, every chart drawn (its canvas is not blank), the totals those of --summary for the
same files, and the failed and stopped attempts listed.

  report_browser.py PAGE SUMMARY.json [--failed START]... [--time]

--failed: the start of a failed or stopped attempt the table must list (each one given, exactly).
--time: print the seconds from the page's start to its last chart drawn (the benchmark's figure).
Exit status 0 when every check holds; each failed check is said on standard error.
"""
import argparse
import json
import pathlib
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# A browser that fetches nothing of its own and keeps nothing: the page alone is tested.
CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--window-size=1280,1600"]

# Whether each canvas holds a pixel that is not fully transparent.
CANVASES_DRAWN = """
return Array.from(document.querySelectorAll('canvas')).map(function (canvas) {
  var pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  for (var i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) return [canvas.id, true];
  return [canvas.id, false];
});
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("summary")
    parser.add_argument("--failed", action="append", default=[])
    parser.add_argument("--time", action="store_true")
    args = parser.parse_args()
    summary = json.loads(pathlib.Path(args.summary).read_text(encoding="utf-8"))

    profile = tempfile.mkdtemp(prefix="stb-report-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in CHROMIUM_FLAGS + ["--user-data-dir=" + profile]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    faults = []
    try:
        # Errors thrown anywhere on the page, kept from before its first script runs.
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.__reportErrors = [];
            window.addEventListener('error', function (e) { window.__reportErrors.push(String(e.message)); });
        """})
        driver.get(pathlib.Path(args.page).resolve().as_uri())
        WebDriverWait(driver, 60).until(lambda d: d.execute_script("return document.readyState") == "complete")

        errors = driver.execute_script("return window.__reportErrors")
        errors += [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        for error in errors:
            faults.append("script error: " + error)

        canvases = driver.execute_script(CANVASES_DRAWN)
        drawn = driver.find_element(By.TAG_NAME, "body").get_attribute("data-charts-drawn")
        if summary["attempts"] > 0:
            if not canvases:
                faults.append("no chart on the page")
            if str(len(canvases)) != drawn:
                faults.append(f"{len(canvases)} canvases, but the page says it drew {drawn}")
        for name, ok in canvases:
            if not ok:
                faults.append(f"the chart {name} is blank")

        def shown(element_id):
            return driver.find_element(By.ID, element_id).text.replace(",", "")

        outcomes = summary["outcomes"]
        expected = {"total-attempts": summary["attempts"], "total-success": outcomes["success"],
                    "total-refused": outcomes["refused"], "total-failed": outcomes["failed"],
                    "total-stopped": outcomes["stopped"], "total-unreadable": len(summary["unreadable"])}
        for element_id, value in expected.items():
            if shown(element_id) != str(value):
                faults.append(f"{element_id} shows {shown(element_id)}, the summary says {value}")
        if summary["attempts"] > 0:
            for element_id in ("first", "last"):
                if shown(element_id).replace(",", "") != summary[element_id].replace(",", ""):
                    faults.append(f"{element_id} shows {shown(element_id)}, the summary says {summary[element_id]}")
            named = len([bench for bench in summary["by_bench"] if bench != "unknown"])
            if shown("benches") != str(named):
                faults.append(f"the page counts {shown('benches')} benches, the summary {named}")
        elif not driver.find_elements(By.ID, "nothing"):
            faults.append("an empty history, but the page does not say there is nothing yet")

        rows = driver.find_elements(By.CSS_SELECTOR, "#failures tbody tr")
        starts = [row.find_elements(By.TAG_NAME, "td")[0].text for row in rows]
        outcomes_listed = [row.find_elements(By.TAG_NAME, "td")[1].text for row in rows]
        if args.failed and sorted(starts) != sorted(args.failed):
            faults.append(f"the table lists {starts}, not {args.failed}")
        if starts != sorted(starts, reverse=True):
            faults.append("the table is not the newest first")
        if any(outcome not in ("failed", "stopped") for outcome in outcomes_listed):
            faults.append(f"the table lists outcomes {outcomes_listed}")
        if len(rows) != min(outcomes["failed"] + outcomes["stopped"], 500):
            faults.append(f"the table has {len(rows)} rows for {outcomes['failed'] + outcomes['stopped']} attempts")

        if args.time:
            drawn_at = driver.execute_script(
                "var m = performance.getEntriesByName('charts-drawn'); return m.length ? m[0].startTime : null")
            print(f"last chart drawn {drawn_at / 1000:.3f} s after the page's start" if drawn_at is not None
                  else "no chart drawn")
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)

    for fault in faults:
        print("report_browser: " + fault, file=sys.stderr)
    if not faults:
        print(f"report_browser: {args.page}: no script error, {len(canvases)} charts drawn, totals as the summary, "
              f"{len(rows)} failed and stopped attempts listed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
