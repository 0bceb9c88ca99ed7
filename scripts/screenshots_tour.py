"""The guide's tour of the agent's five screens and its windows, driven through the
accessibility bus with real pointer clicks; one picture per screen.

Run by scripts/screenshots-session.sh with the agent already started.
Usage: screenshots_tour.py OUT_DIR
"""
import subprocess
import sys
import time

import pyatspi

APP_NAME = "TAVRELO Vadozu"
WINDOW = "1180x800+0+0"  # the geometry the session gives the agent


def wait_for(what, probe, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = probe()
        if found:
            return found
        time.sleep(0.2)
    sys.exit(f"screenshots: {what} did not appear within {timeout:.0f} s")


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == APP_NAME:
            return app
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, role, name):
    """The first showing widget of `role` called `name` below `root`."""
    stack = [root]
    while stack:
        node = stack.pop()
        try:
            if node.getRole() == role and node.name == name and showing(node):
                return node
            stack.extend(child for child in node if child is not None)
        except Exception:  # a widget that went away meanwhile
            continue
    return None


# A checkable push button (the navigation) shows as a check box.
BUTTON_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
                pyatspi.ROLE_PAGE_TAB)


def find_button(root, name):
    for role in BUTTON_ROLES:
        found = find(root, role, name)
        if found:
            return found
    return None


def click(app, name):
    """A real pointer click: the accessibility "click" action toggles a
    checkable button without Qt's clicked signal."""
    button = wait_for(f"button «{name}»", lambda: find_button(app, name))
    wait_for(f"«{name}» enabled",
             lambda: button.getState().contains(pyatspi.STATE_SENSITIVE))
    box = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                    str(box.y + box.height // 2), "click", "1"], check=True)
    time.sleep(0.6)


def tick_row(app, time_text):
    """Ticks the history row of `time_text`: a click on its check box, at
    the left end of the row's first cell."""
    cell = wait_for(f"row «{time_text}»",
                    lambda: find(app, pyatspi.ROLE_TABLE_CELL, time_text))
    box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + 10), str(box.y + box.height // 2),
                    "click", "1"], check=True)
    time.sleep(0.6)


def shot(out_dir, name):
    subprocess.run(["import", "-window", "root", "-crop", WINDOW, "+repage",
                    f"{out_dir}/{name}.png"], check=True)


def main():
    out_dir = sys.argv[1]
    app = wait_for("the agent", application)
    time.sleep(1.5)  # the first status records and the Art-Net test

    click(app, "Спектрометр")
    click(app, "Подключить")  # the simulated device is the first port
    click(app, "Сделать замер")
    time.sleep(1.5)
    shot(out_dir, "2-spectrometer")
    # Two earlier measurements drawn with the new one.
    tick_row(app, "2026-12-15 13:20:00")
    tick_row(app, "2026-12-15 12:20:00")
    time.sleep(0.5)
    shot(out_dir, "2b-history")

    click(app, "Статус")
    shot(out_dir, "1-status")
    click(app, "Art-Net тестер")
    shot(out_dir, "3-artnet")
    click(app, "Сервис")
    shot(out_dir, "4-service")
    click(app, "Настройки")
    shot(out_dir, "5-settings")

    # A measurement series with the plan the window starts with: the
    # simulated device looks at a luminaire lit by the series' own levels.
    click(app, "Спектрометр")
    click(app, "Серия…")
    click(app, "Старт")
    wait_for("the series' end",
             lambda: find(app, pyatspi.ROLE_LABEL, "готово"), timeout=120.0)
    time.sleep(1.0)
    shot(out_dir, "2e-series")
    # Out of the way of the main window's buttons (there is no window
    # manager to close it with).
    subprocess.run(["xdotool", "search", "--name", "Серия замеров", "windowmove", "2000", "0"],
                   check=True)
    time.sleep(0.5)

    # Last, as it opens over the main window: the new measurement's analysis.
    click(app, "Спектрометр")
    click(app, "Анализ…")
    time.sleep(2.0)
    shot(out_dir, "2c-analysis")
    click(app, "TM-30")
    shot(out_dir, "2d-tm30")



if __name__ == "__main__":
    main()
