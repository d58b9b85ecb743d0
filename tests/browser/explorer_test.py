#!/usr/bin/python3
"""The explorer page of meridot-map in a real browser (Chromium, headless,
driven through chromedriver by Selenium): the page opens from disk, a point's
tooltip gives its figures, the least-contribution slider hides the points it
should, the factors across change, a dragged label stays where it was put,
the wheel zooms, the view is exported as an SVG file, and the browser's
console holds no error.

    explorer_test.py --map MERIDOT-MAP --ca MERIDOT-CA --table children.csv

Exit status 0 when every check holds, 1 otherwise, 77 (skipped, with a
message) when Chromium, chromedriver or Selenium is missing."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

SKIP = 77


def skip(why):
    print(f"SKIPPED: {why} (scripts/install-deps.sh installs chromium, chromium-driver and python3-selenium)")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    skip("Selenium for Python 3 is not installed")

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)
    return condition


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--map", required=True)
    ap.add_argument("--ca", required=True)
    ap.add_argument("--table", required=True)
    args = ap.parse_args()
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver") or ("/usr/bin/chromedriver" if os.path.exists("/usr/bin/chromedriver") else None)
    if not browser:
        skip("Chromium is not installed")
    if not driver_path:
        skip("chromedriver is not installed")

    with tempfile.TemporaryDirectory(prefix="explorer-") as work:
        table = os.path.join(work, "children.csv")
        shutil.copy(args.table, table)
        results = os.path.join(work, "children.json")
        subprocess.run([args.ca, "-q", "--json", results, "--ellipses", "--resamples", "200",
                        "--sup-rows", "15-18", "--sup-cols", "6-8", table],
                       check=True, env=dict(os.environ, LC_ALL="C"))
        page = os.path.join(work, "children.html")
        subprocess.run([args.map, "-q", "-f", "svg", "-o", os.path.join(work, "map"), "--ellipses", "--html", page, results],
                       check=True, env=dict(os.environ, LC_ALL="C"))
        data = json.load(open(results, encoding="utf-8"))
        downloads = os.path.join(work, "downloads")
        os.mkdir(downloads)
        run(browser, driver_path, page, data, downloads, work)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


def run(browser, driver_path, page, data, downloads, work):
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1200",
              "--disable-dev-shm-usage", f"--user-data-dir={os.path.join(work, 'profile')}"]:
        options.add_argument(a)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=driver_path, log_output=os.path.join(work, "chromedriver.log")) \
        if "log_output" in Service.__init__.__code__.co_varnames else Service(executable_path=driver_path)
    try:
        driver = webdriver.Chrome(service=service, options=options)
    except Exception as e:  # a browser that cannot start here is a skip, not a fault of the page
        skip(f"Chromium could not be started: {str(e).splitlines()[0]}")
    try:
        driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        driver.get("file://" + page)
        WebDriverWait(driver, 10).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#map .point"))
        exercise(driver, data, downloads)
        errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "ERROR")]
        check(not errors, "no error in the browser's console" + (f": {errors}" if errors else ""))
    finally:
        driver.quit()


def points_of(data):
    """The points in the page's order: rows, supplementary rows, columns, supplementary columns."""
    out = []
    for key, row, sup in [("rows", True, False), ("supplementaryRows", True, True),
                          ("columns", False, False), ("supplementaryColumns", False, True)]:
        for p in data[key]:
            out.append(dict(p, row=row, sup=sup))
    return out


def plane_contribution(data, p, a, b):
    ea, eb = data["eigenvalues"][a - 1]["value"], data["eigenvalues"][b - 1]["value"]
    return (p["ctr"][a - 1] * ea + p["ctr"][b - 1] * eb) / (ea + eb)


def shown(driver):
    return driver.find_elements(By.CSS_SELECTOR, "#map .point")


def exercise(driver, data, downloads):
    pts = points_of(data)
    check(len(shown(driver)) == len(pts) == 26, f"every point drawn ({len(shown(driver))} of {len(pts)})")
    check(driver.find_element(By.ID, "shown").text == "26 of 26 points shown", "the count of the points shown")
    check(driver.find_element(By.ID, "title-x").text == "Factor 1 (%.1f %%)" % data["eigenvalues"][0]["percent"],
          "the share of factor 1 on its axis")

    # The ellipses of the 19 active points, hidden and shown again.
    ellipses = lambda: driver.find_elements(By.CSS_SELECTOR, "#map .ellipse")
    check(len(ellipses()) == 19, f"an ellipse for each active point ({len(ellipses())})")
    driver.find_element(By.ID, "show-ellipses").click()
    time.sleep(0.3)
    check(len(ellipses()) == 0, "the ellipses hidden")
    driver.find_element(By.ID, "show-ellipses").click()
    time.sleep(0.3)

    # Hovering a point shows its figures.
    k = next(i for i, p in enumerate(pts) if p["name"] == "unemployment")
    p = pts[k]
    target = driver.find_element(By.CSS_SELECTOR, f'#map .point[data-index="{k}"]')
    ActionChains(driver).move_to_element(target).perform()
    tip = driver.find_element(By.ID, "tooltip")
    WebDriverWait(driver, 5).until(lambda d: tip.is_displayed())
    text = tip.text
    expected = ["unemployment", "Rows", "%.4f" % p["coord"][0], "%.4f" % p["coord"][1],
                "%.2f %%" % p["ctr"][0], "%.2f %%" % plane_contribution(data, p, 1, 2),
                "%.3f" % (p["cos2"][0] + p["cos2"][1]), "%.4f" % p["mass"]]
    check(all(e in text for e in expected), f"the tooltip of unemployment gives {expected} (it says {text!r})")
    ActionChains(driver).move_by_offset(0, 300).perform()

    # The least contribution: 50 steps of 0.1 to the right, 5 %.
    slider = driver.find_element(By.ID, "least-contribution")
    slider.send_keys(Keys.ARROW_RIGHT * 50)
    time.sleep(0.3)
    value = float(slider.get_attribute("value"))
    keep = [q for q in pts if q["sup"] or plane_contribution(data, q, 1, 2) >= value]
    check(abs(value - 5) < 1e-9, f"the slider moved to 5 ({value})")
    check(len(shown(driver)) == len(keep) and len(keep) < len(pts),
          f"the slider leaves the {len(keep)} points that contribute 5 % or more, and the supplementary ones ({len(shown(driver))} shown)")
    check(driver.find_element(By.ID, "shown").text == f"{len(keep)} of 26 points shown", "the count follows the slider")
    slider.send_keys(Keys.HOME)
    time.sleep(0.3)
    check(len(shown(driver)) == 26, "back to every point")

    # Hiding the supplementary rows.
    driver.find_element(By.ID, "show-supRows").click()
    time.sleep(0.3)
    check(len(shown(driver)) == 22, f"the supplementary rows hidden ({len(shown(driver))} shown)")
    driver.find_element(By.ID, "show-supRows").click()
    time.sleep(0.3)

    # Factor 3 across: the points in the order of their third coordinate.
    Select(driver.find_element(By.ID, "axis-x")).select_by_value("3")
    time.sleep(0.3)
    check(driver.find_element(By.ID, "title-x").text == "Factor 3 (%.1f %%)" % data["eigenvalues"][2]["percent"],
          "factor 3 across, with its share")
    xs = {}
    for e in shown(driver):
        i = int(e.get_attribute("data-index"))
        xs[i] = float(e.get_attribute("cx")) if e.tag_name == "circle" else float(e.get_attribute("d")[1:].split()[0])
    order = sorted(xs, key=lambda i: xs[i])
    check(all(pts[a]["coord"][2] <= pts[b]["coord"][2] + 1e-12 for a, b in zip(order, order[1:])),
          "the points across in the order of factor 3")

    # A dragged label stays where it was put when the map is drawn again.
    label = driver.find_elements(By.CSS_SELECTOR, "#map .label")[0]
    k = int(label.get_attribute("data-index"))
    x0, y0 = float(label.get_attribute("x")), float(label.get_attribute("y"))
    ActionChains(driver).click_and_hold(label).move_by_offset(60, -40).release().perform()
    time.sleep(0.3)
    driver.find_element(By.ID, "show-columns").click()
    time.sleep(0.3)
    label = driver.find_element(By.CSS_SELECTOR, f'#map .label[data-index="{k}"]')
    x1, y1 = float(label.get_attribute("x")), float(label.get_attribute("y"))
    check(abs(x1 - x0 - 60) < 2 and abs(y1 - y0 + 40) < 2, f"the dragged label kept its place ({x1 - x0:.1f}, {y1 - y0:.1f})")
    driver.find_element(By.ID, "show-columns").click()
    time.sleep(0.3)

    # The wheel zooms in: two points farther apart.
    def spread():
        cs = [(float(e.get_attribute("cx")), float(e.get_attribute("cy"))) for e in shown(driver) if e.tag_name == "circle"]
        return max(c[0] for c in cs) - min(c[0] for c in cs)
    before = spread()
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(driver.find_element(By.ID, "map")), 0, -300).perform()
    time.sleep(0.4)
    check(spread() > 1.2 * before, f"the wheel zooms in ({before:.0f} -> {spread():.0f})")
    driver.find_element(By.ID, "reset").click()
    time.sleep(0.3)
    check(abs(spread() - before) < 1e-6, "the whole map again")

    # The contribution biplot has no place for the supplementary columns.
    Select(driver.find_element(By.ID, "scaling")).select_by_value("contribution")
    time.sleep(0.3)
    check(len(shown(driver)) == 23, f"the contribution biplot without the 3 supplementary columns ({len(shown(driver))})")
    Select(driver.find_element(By.ID, "scaling")).select_by_value("symmetric")
    time.sleep(0.3)

    # The tables: searched, and sorted by a column.
    search = driver.find_element(By.ID, "search-rows")
    search.send_keys("EM")
    time.sleep(0.3)
    names = [r.find_elements(By.TAG_NAME, "td")[0].text for r in driver.find_elements(By.CSS_SELECTOR, "#table-rows tbody tr")]
    wanted = [q["name"] for q in pts if q["row"] and "em" in q["name"].lower()]
    check(names == wanted and len(wanted) >= 2, f"the rows searched for 'EM': {names}")
    search.clear()
    search.send_keys(Keys.BACKSPACE)
    time.sleep(0.3)
    heads = driver.find_elements(By.CSS_SELECTOR, "#table-columns thead th")
    mass = next(h for h in heads if h.text == "Mass")
    mass.click()
    time.sleep(0.3)
    names = [r.find_elements(By.TAG_NAME, "td")[0].text for r in driver.find_elements(By.CSS_SELECTOR, "#table-columns tbody tr")]
    active = sorted((q for q in pts if not q["row"] and not q["sup"]), key=lambda q: -q["mass"])
    check(names[:len(active)] == [q["name"] for q in active], f"the columns by mass, largest first: {names}")

    # The export: an SVG file of the view.
    driver.find_element(By.ID, "export").click()
    path = os.path.join(downloads, "map-F3F2.svg")
    for _ in range(50):
        if os.path.exists(path) and not any(n.endswith(".crdownload") for n in os.listdir(downloads)):
            break
        time.sleep(0.1)
    if check(os.path.exists(path), "the view exported as map-F3F2.svg"):
        root = ET.parse(path).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        marks = [e for e in root.iter() if e.get("class") == "point"]
        texts = "".join(t.text or "" for t in root.iter(ns + "text"))
        check(root.tag == ns + "svg" and len(marks) == 26, f"the exported SVG holds the 26 points ({len(marks)})")
        check("Factor 3" in texts and "unemployment" in texts, "the exported SVG holds the titles and labels as text")


if __name__ == "__main__":
    sys.exit(main())
