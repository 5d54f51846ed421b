#!/usr/bin/python3
"""Tovrin as a user of a screen reader meets it: the real program on an X11 screen of its own
under openbox, AT-SPI on a session bus of its own, the real Orca speaking into a file, keys and
clicks through xdotool, and the results read from the saved bytes and from what Orca said.

Exits 77 (skipped) only where the tools are not installed.
"""
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session as screen_reader_session  # noqa: E402
from session import Session, wait_until  # noqa: E402

PROGRAM = os.environ.get("TOVRIN_PROGRAM_UNDER_TEST") or os.environ.get("TOVRIN_PROGRAM")
TIMEOUT = 30.0

SMITH_JOHN = b"John\r\nSmith\r\n\r\n\r\n\r\n\r\n\r\n555 0100\r\n\r\n\r\n\r\n"
ADAMS_JANE = b"Jane\r\nAdams\r\n\r\n\r\n\r\n\r\n\r\n555 0200\r\n\r\n\r\n\r\n"

# Control centres in the main window's client area, from its layout.
NEW_ENTRY = (39, 215)
SAVE = (120, 215)
ABOUT = (85, 381)
PRINT_LIST = (39, 242)
LAST_NAME = (387, 52)


def names_only(first, last):
    return first + b"\r\n" + last + b"\r\n" + b"\r\n" * 9


class Folder:
    """A working folder with Data holding two contacts; removed afterwards."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="tovrin-folder-")
        os.mkdir(self.data())
        self.write("Smith-John.dat", SMITH_JOHN)
        self.write("Adams-Jane.dat", ADAMS_JANE)
        self.write("masterlist.tvx", b"Smith-John\r\nAdams-Jane\r\n")

    def data(self, name=""):
        return os.path.join(self.path, "Data", name)

    def write(self, name, data):
        with open(self.data(name), "wb") as f:
            f.write(data)

    def read(self, name):
        try:
            with open(self.data(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def by_path_end(controls, *names):
    """The objects whose path ends in these names, in the order they appear."""
    suffix = "/" + "/".join(names)
    return [c for c in controls if ("/" + c["path"]).endswith(suffix)]


class ScreenReaderTest(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.remove)

    def session(self, screen_reader="orca"):
        session = Session(PROGRAM, self.folder.path, screen_reader)
        try:
            session.__enter__()
        except screen_reader_session.Unavailable as why:
            self.skipTest(str(why))
        self.addCleanup(session.stop)
        session.start_program()
        return session

    def wait_for_file(self, name, contents):
        wait_until(lambda: self.folder.read(name) == contents, TIMEOUT,
                   "%s holds %r" % (name, self.folder.read(name)))

    def assert_only_focused(self, session, role, name):
        focused = wait_until(lambda: (lambda f: f if len(f) == 1 and f[0]["name"] == name
                                      else None)(session.focused()), TIMEOUT,
                             "focused: %r" % [(f["role"], f["name"]) for f in session.focused()])
        self.assertEqual([(f["role"], f["name"]) for f in focused], [(role, name)])

    def test_every_control_has_its_role_name_and_text(self):
        session = self.session(screen_reader=None)
        controls = session.controls()
        frame = controls[0]
        self.assertEqual((frame["role"], frame["name"]), ("frame", "Tovrin"))
        # Role, name and text of each control, in the window's order.
        expected = [
            ("table", "Name", None),
            ("table cell", "Adams-Jane", None), ("table cell", "Smith-John", None),
            ("label", "First Name", "First Name"), ("label", "LastName", "LastName"),
            ("label", "Address Line1", "Address Line1"),
            ("label", "Address Line 2", "Address Line 2"), ("label", "City", "City"),
            ("label", "State", "State"), ("label", "Zip Code", "Zip Code"),
            ("label", "Phone", "Phone"), ("label", "Fax", "Fax"), ("label", "E-mail", "E-mail"),
            ("label", "Notes", "Notes"),
            ("text", "First Name", ""), ("text", "LastName", ""), ("text", "Address Line1", ""),
            ("text", "Address Line 2", ""), ("text", "City", ""), ("text", "State", ""),
            ("text", "Zip Code", ""), ("text", "Phone", ""), ("text", "Fax", ""),
            ("text", "E-mail", ""), ("text", "Notes", ""),
            ("push button", "Exit", None), ("push button", "About", None),
            ("push button", "New Entry", None), ("push button", "Clear ALL", None),
            ("push button", "Save", None), ("push button", "Edit", None),
            ("push button", "Same as Phone", None), ("push button", "Print List", None),
        ]
        shown = [(c["role"], c["name"], c["text"]) for c in controls
                 if c["role"] not in ("filler", "panel", "scroll bar", "frame")]
        self.assertEqual(shown, expected)
        table = by_path_end(controls, "Name", "Name")[0]
        self.assertEqual((table["rows"], table["columns"], table["children"]), (2, 1, 2))
        self.assertEqual(by_path_end(controls, "Name")[0]["role"], "panel")
        # Only Exit has the focus at start-up, as the tab order says.
        self.assertEqual([c["name"] for c in controls if c["focused"]], ["Exit"])

        # The About box: the picture with its name and description, the credits as text.
        session.click(*ABOUT)
        about = session.wait_for_window("About Tovrin v 1.1")
        box = wait_until(lambda: [c for c in session.controls()
                                  if c["path"].startswith("About Tovrin v 1.1")], TIMEOUT,
                         "the About box is not on the accessibility bus")
        shown = [(c["role"], c["name"], c["description"], c["text"]) for c in box]
        self.assertEqual(shown[0][:2], ("dialog", "About Tovrin v 1.1"))
        self.assertIn(("image", "Tovrin, contact directory",
                       "A stack of index cards, the front one with a red tab, beside the words "
                       "Tovrin and Contact directory", None), shown)
        credits = [c for c in shown if c[0] == "label"]
        self.assertEqual(len(credits), 2)
        for role, name, _, text in credits:
            self.assertTrue(text)
            self.assertEqual(name, text)
        self.assertIn(("push button", "OK", "", None), shown)
        session.keys("Return")
        session.wait_until_gone(about, "About Tovrin v 1.1")

        # The error report's text offers the text interface.
        session.click(*PRINT_LIST)
        box = session.wait_for_window("Tovrin", known=[session.main_window])
        report = wait_until(lambda: [c for c in session.controls()
                                     if c["role"] == "label" and c["text"]], TIMEOUT,
                            "the error report has no text")
        self.assertEqual([c["text"] for c in report][-1],
                         "Printer selected is not valid.")
        session.keys("Return")
        session.wait_until_gone(box, "Tovrin")

    def assert_places_in_window(self, places, window_origin):
        """Each object's place in its window and in its parent is its place on the screen less
        their origins, its size unchanged; and it holds the points of that place and no others."""
        wrong = []
        for place in places:
            self.assertEqual(place["window_origin"], list(window_origin), place["path"])
            x, y, width, height = place["screen"]
            in_window = [x - window_origin[0], y - window_origin[1], width, height]
            parent_x, parent_y = place["parent_origin"]
            in_parent = [x - parent_x, y - parent_y, width, height]
            # A hidden object has an empty place, which holds no point.
            holds = [True, True, False, False] if width > 0 and height > 0 else [False] * 4
            expected = (in_window, in_parent, in_window[:2], [width, height], holds)
            told = (place["window"], place["parent"], place["position"], place["size"],
                    place["holds"])
            if told != expected:
                wrong.append((place["path"], place["role"], told, expected))
        self.assertEqual(wrong, [])

    def test_every_control_tells_its_place_in_its_window(self):
        session = self.session(screen_reader=None)
        # Centred on the screen, away from its corner, where a place measured from the screen's
        # corner would differ from one measured from the window's.
        left, top, _, _ = session.client_geometry(session.main_window)
        self.assertGreater(min(left, top), 0)
        places = session.places()
        self.assertEqual(places[0]["role"], "frame")
        self.assertEqual(places[0]["window"], [0, 0, 569, 400])
        exit_button = [p for p in places if p["path"].endswith("/Exit")]
        self.assertEqual([p["size"] for p in exit_button], [[48, 23]])
        self.assert_places_in_window(places, (left, top))

        session.click(*ABOUT)
        about = session.wait_for_window("About Tovrin v 1.1")
        left, top, _, _ = session.client_geometry(about)
        self.assertGreater(min(left, top), 0)
        box = wait_until(lambda: [p for p in session.places()
                                  if p["path"].startswith("About Tovrin v 1.1")], TIMEOUT,
                         "the About box is not on the accessibility bus")
        self.assertEqual([p["role"] for p in box if p["role"] in ("dialog", "push button")],
                         ["dialog", "push button"])
        self.assert_places_in_window(box, (left, top))
        session.keys("Return")
        session.wait_until_gone(about, "About Tovrin v 1.1")

    def test_keys_alone_reach_edit_and_delete_a_stored_contact(self):
        session = self.session()
        said = len(session.speech())
        # F6 takes the focus to the name list, which says what it is and how many names it has.
        session.keys("F6")
        session.wait_for_speech("table with 2 rows 1 column", since=said)
        self.assert_only_focused(session, "table", "Name")
        # Its own keys select: Down the first name, whose entry is shown and whose name is said.
        said = len(session.speech())
        session.keys("Down")
        session.wait_for_speech("Adams-Jane", since=said)
        self.assert_only_focused(session, "table cell", "Adams-Jane")
        wait_until(lambda: [c for c in session.controls()
                            if c["name"] == "Phone" and c["text"] == "555 0200"],
                   TIMEOUT, "the entry was not shown")
        # Typing the start of a name selects it; the arrows move on, and each name is heard.
        said = len(session.speech())
        session.type("s")
        session.wait_for_speech("Smith-John", since=said)
        for key, name in [("Up", "Adams-Jane"), ("End", "Smith-John"), ("Home", "Adams-Jane")]:
            said = len(session.speech())
            session.keys(key)
            session.wait_for_speech(name, since=said)
            self.assert_only_focused(session, "table cell", name)
        # F6 again goes back to where the focus was, Exit; the list's name has it no longer.
        said = len(session.speech())
        session.keys("F6")
        session.wait_for_speech("Exit", since=said)
        self.assert_only_focused(session, "push button", "Exit")
        # Tab never reaches the list: Exit, About, New Entry, Edit and round again.
        for expected in ["About", "New Entry", "Edit", "Print List", "Exit"]:
            said = len(session.speech())
            session.keys("Tab")
            session.wait_for_speech(expected, since=said)
        # Edit by the keyboard; it hands the focus to First Name. Then Phone, a new number, and
        # on to Save past Fax, E-mail, Notes, About and Clear ALL.
        session.keys("shift+Tab", "shift+Tab", "space")
        self.assert_only_focused(session, "text", "First Name")
        # While editing, the list is disabled and F6 leaves the focus where it is.
        session.keys("F6")
        time.sleep(0.5)
        self.assert_only_focused(session, "text", "First Name")
        session.keys(*["Tab"] * 7, "ctrl+a")
        session.type("555 0299")
        session.keys(*["Tab"] * 6, "space")
        self.wait_for_file("Adams-Jane.dat", ADAMS_JANE.replace(b"555 0200", b"555 0299"))
        self.assertEqual(sorted(self.folder.read("masterlist.tvx").split(b"\r\n")),
                         [b"", b"Adams-Jane", b"Smith-John"])

        # F6, Home selects the first name, Delete deletes it and the message is heard.
        said = len(session.speech())
        session.keys("F6", "Home")
        session.wait_for_speech("Adams-Jane", since=said)
        said = len(session.speech())
        session.keys("Delete")
        session.wait_for_speech("Adams-Jane has been deleted.", since=said)
        self.assert_only_focused(session, "push button", "OK")
        wait_until(lambda: self.folder.read("Adams-Jane.dat") is None, TIMEOUT,
                   "the entry file stays")
        said = len(session.speech())
        session.keys("Return")
        self.wait_for_file("masterlist.tvx", b"Smith-John\r\n")
        # The focus is back on the refilled list, which says its new size.
        session.wait_for_speech("table with 1 row 1 column", since=said)
        self.assert_only_focused(session, "table", "Name")
        self.assertEqual(self.folder.read("Smith-John.dat"), SMITH_JOHN)

    def test_typed_keys_and_a_click_arrive_in_their_order(self):
        session = self.session()
        session.click(*NEW_ENTRY)
        self.assert_only_focused(session, "text", "First Name")
        left, top, _, _ = session.client_geometry(session.main_window)
        # One xdotool run: the click follows the last key at once, while the screen reader
        # still holds the keys.
        session.run(["xdotool", "key", "--delay", "12", "Z", "e", "d", "mousemove",
                     str(left + LAST_NAME[0]), str(top + LAST_NAME[1]), "click", "1",
                     "key", "--delay", "12", "Z", "u", "l", "u"])
        session.click(*SAVE)
        self.wait_for_file("Zulu-Zed.dat", names_only(b"Zed", b"Zulu"))
        self.assertEqual(self.folder.read("masterlist.tvx"),
                         b"Adams-Jane\r\nSmith-John\r\nZulu-Zed\r\n")


if __name__ == "__main__":
    reason = screen_reader_session.skip_reason()
    if reason or not PROGRAM:
        print("SKIP: " + (reason or "TOVRIN_PROGRAM is not set"))
        sys.exit(77)
    unittest.main()
