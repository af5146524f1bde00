"""Headless Chromium driven through chromedriver (python3-selenium), for pages
opened straight from a folder over file://.

The browser is Debian's chromium: QUENLAR_CHROMIUM names its program, otherwise
"chromium" (or "chromium-browser") is looked up on PATH; QUENLAR_CHROMEDRIVER
likewise names chromedriver. Each session has a fresh, empty profile folder that
is removed when the session ends, and no background networking of any kind.
"""

import contextlib
import os
import shutil
import sys
import tempfile


class BrowserMissing(Exception):
    """Chromium, chromedriver or python3-selenium is not installed."""


INSTALL_HINT = ("install them with scripts/install-packages.sh browser (Debian packages "
                "chromium, chromium-driver and python3-selenium)")


def _program(variable, names):
    chosen = os.environ.get(variable)
    if chosen:
        if shutil.which(chosen) is None:
            raise BrowserMissing(f"{variable}={chosen} is not an executable program")
        return shutil.which(chosen)
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise BrowserMissing(f"no {names[0]} on PATH and {variable} is not set; {INSTALL_HINT}")


def arguments(profile):
    """Chromium's command line: headless, nothing fetched in the background, a
    profile of its own; no sandbox only where Chromium refuses to start with one
    (as root)."""
    args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--user-data-dir=" + profile, "--window-size=1400,1000"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    return args


def programs():
    """The browser and chromedriver programs; raises BrowserMissing, naming what
    to install, when one of them or selenium is not there."""
    try:
        import selenium  # noqa: F401
    except ImportError as error:
        raise BrowserMissing(f"python3-selenium is missing ({error}) for {sys.executable}; "
                             f"{INSTALL_HINT}") from error
    return (_program("QUENLAR_CHROMIUM", ["chromium", "chromium-browser"]),
            _program("QUENLAR_CHROMEDRIVER", ["chromedriver"]))


@contextlib.contextmanager
def session():
    """Yields a selenium WebDriver on a new headless Chromium."""
    browser, driver_program = programs()
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    profile = tempfile.mkdtemp(prefix="quenlar-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for argument in arguments(profile):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(driver_program), options=options)
    try:
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
