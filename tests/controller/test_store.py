"""The controller's storage: one SQLite file shared by windows and processes."""

import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import textwrap
import unittest

from controller_program import load_program

app = load_program()

SPRING = dict(title="Spring sale", message="Everything 20 % off \u2014 this week only! \U0001F600",
              targets=["https://www.facebook.com/QuorvantaShop",
                       "https://www.facebook.com/groups/123456789/"], identity_id=None)
WEEKEND = dict(title="Weekend", message="Open Saturday and Sunday.",
               targets=["https://www.facebook.com/profile.php?id=1000"], identity_id=None)
HERE = os.path.dirname(os.path.abspath(__file__))


def titles(store):
    return [campaign["title"] for campaign in store.campaigns()]


class StoreTestCase(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.folder = os.path.join(temp.name, app.APP_NAME)
        self.path = os.path.join(self.folder, app.DATABASE_NAME)

    def open_store(self):
        store, kept, _ = app.Store.open(self.folder)
        self.addCleanup(store.close)
        self.assertIsNone(kept)
        return store


class LayoutTest(StoreTestCase):
    def test_one_file_with_a_rollback_journal_and_a_schema_version(self):
        store = self.open_store()
        store.add_campaign(**SPRING)
        with sqlite3.connect(self.path) as raw:
            self.assertEqual(raw.execute("PRAGMA journal_mode").fetchone()[0], "delete")
            self.assertEqual(raw.execute("PRAGMA user_version").fetchone()[0], app.SCHEMA_VERSION)
        raw.close()
        self.assertEqual(os.listdir(self.folder), [app.DATABASE_NAME])

    def test_a_file_from_a_newer_version_is_refused_and_left_alone(self):
        self.open_store().close()
        with sqlite3.connect(self.path) as raw:
            raw.execute("PRAGMA user_version = 99")
        raw.close()
        with self.assertRaises(app.DatabaseTooNew):
            app.Store.open(self.folder)
        self.assertEqual(os.listdir(self.folder), [app.DATABASE_NAME])

    def test_edge_profiles_live_in_local_app_data_not_in_documents(self):
        # Defect 7: the profile with the login cookies was in Documents, often synced.
        local = os.path.join("C:", "Users", "me", "AppData", "Local")
        self.assertEqual(app.profiles_folder({"LOCALAPPDATA": local}),
                         os.path.join(local, app.APP_NAME, "profiles"))
        store = self.open_store()
        first, second = store.add_identity("Shop page"), store.add_identity("Me")
        profiles = {store.identity(first)["profile"], store.identity(second)["profile"]}
        self.assertEqual(len(profiles), 2)  # two accounts never share cookies
        self.assertNotIn(app.documents_folder(), app.profiles_folder({"LOCALAPPDATA": local}))
        with self.assertRaises(ValueError):
            store.add_identity("shop PAGE")


class ValidationTest(StoreTestCase):
    def test_invalid_campaigns_are_refused_and_nothing_is_written(self):
        store = self.open_store()
        cases = {
            "empty title": dict(SPRING, title="  "),
            "blank message": dict(SPRING, message="\n "),
            "no targets": dict(SPRING, targets=[]),
            # Defect 6: a lone surrogate passed, then crashed every start.
            "lone surrogate in the title": dict(SPRING, title="Sale \udce4"),
            "lone surrogate in the message": dict(SPRING, message="\ud83d alone"),
            "NUL in the title": dict(SPRING, title="a\0b"),
            "plain http": dict(SPRING, targets=["http://www.facebook.com/page"]),
            "no scheme": dict(SPRING, targets=["www.facebook.com/page"]),
            "other scheme": dict(SPRING, targets=["javascript:alert(1)"]),
            "no host": dict(SPRING, targets=["https://"]),
            "space inside": dict(SPRING, targets=["https://www.face book.com/"]),
            "bad port": dict(SPRING, targets=["https://www.facebook.com:web/"]),
        }
        for name, campaign in cases.items():
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    store.add_campaign(**campaign)
        self.assertEqual(store.campaigns(), [])

    def test_text_damaged_outside_the_program_still_loads(self):
        store = self.open_store()
        store.add_campaign(**SPRING)
        with sqlite3.connect(self.path) as raw:
            raw.execute("UPDATE campaigns SET title = CAST(X'ff41' AS TEXT)")
        raw.close()
        self.assertEqual(titles(store), ["\ufffdA"])


class TwoWindowsTest(StoreTestCase):
    """Defect 1: each window saved its whole list, erasing the other's work."""

    def test_changes_from_two_windows_both_survive(self):
        window_a, window_b = self.open_store(), self.open_store()
        spring = window_a.campaign(window_a.add_campaign(**SPRING))
        seen = window_a.data_version()
        window_b.add_campaign(**WEEKEND)
        self.assertNotEqual(window_a.data_version(), seen)  # the cue to refresh
        window_a.update_campaign(spring["id"], spring["version"],
                                 **dict(SPRING, title="Summer sale"))
        self.assertEqual(titles(window_b), ["Summer sale", "Weekend"])

    def test_an_edit_over_a_newer_version_is_refused_with_that_version(self):
        window_a, window_b = self.open_store(), self.open_store()
        stale = window_a.campaign(window_a.add_campaign(**SPRING))
        window_b.update_campaign(stale["id"], stale["version"], **dict(SPRING, message="Newer"))
        for name, change in (
                ("edit", lambda: window_a.update_campaign(
                    stale["id"], stale["version"], **dict(SPRING, message="Older"))),
                ("delete", lambda: window_a.delete_campaign(stale["id"], stale["version"]))):
            with self.subTest(name):
                with self.assertRaises(app.ChangedMeanwhile) as refused:
                    change()
                self.assertEqual(refused.exception.newer["message"], "Newer")
                self.assertEqual(window_b.campaign(stale["id"])["message"], "Newer")

    def test_an_edit_of_a_campaign_deleted_elsewhere_is_refused(self):
        window_a, window_b = self.open_store(), self.open_store()
        stale = window_a.campaign(window_a.add_campaign(**SPRING))
        window_b.delete_campaign(stale["id"], stale["version"])
        with self.assertRaises(app.ChangedMeanwhile) as refused:
            window_a.update_campaign(stale["id"], stale["version"], **SPRING)
        self.assertIsNone(refused.exception.newer)
        self.assertEqual(window_b.campaigns(), [])

    def test_identity_in_use_cannot_be_deleted(self):
        store = self.open_store()
        identity = store.identity(store.add_identity("Shop page"))
        store.add_campaign(**dict(SPRING, identity_id=identity["id"]))
        with self.assertRaises(ValueError):
            store.delete_identity(identity["id"], identity["version"])
        self.assertEqual([row["name"] for row in store.identities()], ["Shop page"])


def run_python(code, folder, *arguments, **options):
    """Start a Python process with the program loaded as `app` and the store open."""
    prelude = ("import sys\nfrom controller_program import load_program\napp = load_program()\n"
               f"store, _, _ = app.Store.open({folder!r})\n")
    command = [sys.executable, "-c", prelude + textwrap.dedent(code), *arguments]
    return subprocess.Popen(command, cwd=HERE, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"),
                            **options)


class TwoProcessesTest(StoreTestCase):
    def test_two_processes_writing_at_once_lose_nothing(self):
        counter = self.open_store().add_campaign(**dict(SPRING, message="0"))
        # Each process adds its own campaigns and bumps the shared counter, retrying
        # when the other got there first, as a window does after it refreshed.
        code = f"""
            for number in range(25):
                store.add_campaign(title=f"{{sys.argv[1]}} {{number}}", message="m",
                                   targets=["https://example.org/"], identity_id=None)
                while True:
                    row = store.campaign({counter})
                    try:
                        store.update_campaign(row["id"], row["version"], row["title"],
                                              str(int(row["message"]) + 1), row["targets"], None)
                        break
                    except app.ChangedMeanwhile:
                        pass
        """
        writers = [run_python(code, self.folder, name) for name in "AB"]
        self.assertEqual([writer.wait(timeout=120) for writer in writers], [0, 0])
        store = self.open_store()
        self.assertEqual(store.campaign(counter)["message"], "50")
        names = set(titles(store))
        for name in "AB":
            self.assertTrue({f"{name} {number}" for number in range(25)} <= names)

    def test_a_process_killed_mid_transaction_loses_nothing_committed(self):
        code = """
            store.add_campaign(title="Committed", message="kept", identity_id=None,
                               targets=["https://example.org/"])
            store.db.execute("PRAGMA cache_size = 5")  # spill the transaction to the file
            with store._change() as db:
                for number in range(200):
                    db.execute("INSERT INTO campaigns (title, message, targets) VALUES (?, ?, ?)",
                               ("Half done", "x" * 8000, "https://example.org/"))
                print("inside", flush=True)
                sys.stdin.read()  # wait to be killed
        """
        writer = run_python(code, self.folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
        with writer:
            self.assertEqual(writer.stdout.readline().strip(), "inside")
            # The half-done transaction is in the file, with its journal beside it.
            self.assertTrue(os.path.exists(self.path + "-journal"))
            writer.send_signal(signal.SIGKILL)
        self.assertEqual(writer.returncode, -signal.SIGKILL)
        store = self.open_store()  # rolls the journal back
        self.assertEqual(titles(store), ["Committed"])
        self.assertEqual(store.db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
        self.assertEqual(os.listdir(self.folder), [app.DATABASE_NAME])


class DamagedDatabaseTest(StoreTestCase):
    def damage_cases(self):
        def garbage(data):
            return b"This is not a database, just bytes. " * 200

        def torn_pages(data):
            return data[:1024] + bytes(len(data) - 1024)  # header intact, pages zeroed

        return {"not a database": garbage, "pages overwritten": torn_pages}

    def test_a_damaged_file_is_kept_under_a_new_name_and_a_new_one_started(self):
        for name, damage in self.damage_cases().items():
            with self.subTest(name):
                store = self.open_store()
                for number in range(30):
                    store.add_campaign(**dict(SPRING, title=f"Campaign {number}"))
                store.close()
                with open(self.path, "rb") as stream:
                    damaged = damage(stream.read())
                with open(self.path, "wb") as stream:
                    stream.write(damaged)
                store, kept, reason = app.Store.open(self.folder)
                self.addCleanup(store.close)
                self.assertTrue(reason)
                self.assertEqual(os.path.dirname(kept), self.folder)
                self.assertRegex(os.path.basename(kept),
                                 r"^poster\.sqlite3\.damaged-\d{8}-\d{6}(-\d+)?$")
                with open(kept, "rb") as stream:
                    self.assertEqual(stream.read(), damaged)  # never deleted or changed
                self.assertEqual(store.campaigns(), [])
                store.add_campaign(**WEEKEND)
                self.assertEqual(titles(store), ["Weekend"])
                store.close()
                os.remove(self.path)

    def test_a_file_that_cannot_be_opened_is_not_taken_for_damage(self):
        os.makedirs(self.path)  # a folder where the file should be
        with self.assertRaises(sqlite3.Error):
            app.Store.open(self.folder)
        self.assertEqual(os.listdir(self.folder), [app.DATABASE_NAME])


class OldCampaignFileTest(StoreTestCase):
    """Defect 3: one flaw in campaigns.json set the whole file aside."""

    def write_old_file(self, data):
        os.makedirs(self.folder, exist_ok=True)
        path = os.path.join(self.folder, app.OLD_FILE_NAME)
        with open(path, "wb") as stream:
            stream.write(data)
        return path

    def test_every_campaign_that_can_be_kept_is_imported_and_the_rest_named(self):
        # (campaign in the file, its label, title imported or None, fragments of what is said)
        cases = [
            ({"title": "Spring sale", "message": "Line one\r\nline two",
              "targets": ["https://www.facebook.com/QuorvantaShop"]},
             "\u201cSpring sale\u201d", "Spring sale", []),
            ({"title": "Old http", "message": "m",
              "targets": ["http://facebook.com/x", "HTTP://www.facebook.com/y?z=1"]},
             "\u201cOld http\u201d", "Old http",
             ["became https://facebook.com/x", "became https://www.facebook.com/y?z=1"]),
            ({"title": "Caf\u00e9 \U0001F600", "message": "Open",
              "targets": ["https://www.facebook.com/groups/1/", "https://facebook.com/2"]},
             "\u201cCaf\u00e9 \U0001F600\u201d", "Caf\u00e9 \U0001F600", []),
            ({"title": "Sale \udce4", "message": "Half \ud83d",
              "targets": ["https://facebook.com/x"]},
             "\u201cSale \ufffd\u201d", "Sale \ufffd",
             ["title held a character", "message held a character"]),
            ({"title": "Mixed", "message": "m", "targets": [
                "https://facebook.com/a", "ftp://facebook.com/b", "https://facebook.com/\u200bc"]},
             "\u201cMixed\u201d", "Mixed",
             ["Left out: Not an https:// address: 'ftp://facebook.com/b'",
              "Left out: The address \u201chttps://facebook.com/[U+200B]c\u201d"]),
            ({"title": "Nothing usable", "message": "m", "targets": ["ftp://facebook.com/b"]},
             "\u201cNothing usable\u201d", None, ["at least one target", "ftp://facebook.com/b"]),
            ({"title": "No targets", "message": "m"}, "\u201cNo targets\u201d", None,
             ["list of targets"]),
            ("not a campaign", "campaign 8", None, ["list of targets"]),
        ]
        text = json.dumps({"version": 1, "campaigns": [case[0] for case in cases]}, indent=2)
        # As Notepad saves it: a byte order mark and CRLF line ends.
        data = b"\xef\xbb\xbf" + text.replace("\n", "\r\n").encode("utf-8")
        path = self.write_old_file(data)
        store = self.open_store()
        result = store.import_campaigns_file(path)
        self.assertEqual(result.imported, [title for _, _, title, _ in cases if title])
        self.assertEqual([label for label, _ in result.skipped],
                         [label for _, label, title, _ in cases if not title])
        said = dict(result.skipped)
        for label, change in result.repaired:
            said[label] = said.get(label, "") + change
        for _, label, _, fragments in cases:
            with self.subTest(label):
                self.assertEqual(label in said, bool(fragments))
                for fragment in fragments:
                    self.assertIn(fragment, said[label])
        saved = {campaign["title"]: campaign for campaign in store.campaigns()}
        self.assertEqual(sorted(saved), sorted(result.imported))
        self.assertEqual(saved["Spring sale"]["message"], "Line one\r\nline two")
        self.assertEqual(saved["Old http"]["targets"],
                         ["https://facebook.com/x", "https://www.facebook.com/y?z=1"])
        self.assertEqual(saved["Sale \ufffd"]["message"], "Half \ufffd")
        self.assertEqual(saved["Mixed"]["targets"], ["https://facebook.com/a"])
        with open(path, "rb") as stream:
            self.assertEqual(stream.read(), data)  # left where it was, as it was
        self.assertIsNone(store.import_campaigns_file(path))  # once, unless asked again
        self.assertEqual(len(store.campaigns()), len(result.imported))

    def test_importing_again_adds_only_the_campaigns_not_there(self):
        composed, decomposed = "Caf\u00e9 days", "Cafe\u0301 days"
        path = self.write_old_file(json.dumps({"campaigns": [
            dict(SPRING, title="\u00c4rzte-Tag"), dict(SPRING, title=decomposed),
            dict(SPRING, title="Weekend")]}).encode())
        store = self.open_store()
        self.assertEqual(store.import_campaigns_file(path).imported,
                         ["\u00c4rzte-Tag", decomposed, "Weekend"])
        by_title = {campaign["title"]: campaign for campaign in store.campaigns()}
        # Meanwhile the user deleted one and retyped the others in another case and form.
        store.delete_campaign(by_title["Weekend"]["id"], by_title["Weekend"]["version"])
        for old, typed in (("\u00c4rzte-Tag", "\u00e4RZTE-tag"), (decomposed, composed.upper())):
            store.update_campaign(by_title[old]["id"], by_title[old]["version"],
                                  **dict(SPRING, title=typed))
        again = store.import_campaigns_file(path, again=True)
        self.assertEqual(again.imported, ["Weekend"])
        self.assertEqual([label for label, _ in again.skipped],
                         ["\u201c\u00c4rzte-Tag\u201d", f"\u201c{decomposed}\u201d"])
        self.assertTrue(all("there already" in reason for _, reason in again.skipped))
        self.assertEqual(store.import_campaigns_file(path, again=True).imported, [])
        self.assertEqual(len(store.campaigns()), 3)

    def test_an_unreadable_or_missing_file_is_reported_or_skipped(self):
        store = self.open_store()
        missing = os.path.join(self.folder, app.OLD_FILE_NAME)
        self.assertIsNone(store.import_campaigns_file(missing))
        self.assertIsNone(store.import_campaigns_file(missing, again=True))
        path = self.write_old_file(b'{"version": 1, "campaigns": [')
        _, _, skipped = store.import_campaigns_file(path)
        self.assertEqual(len(skipped), 1)
        self.assertIn("could not be read", skipped[0][1])
        self.assertTrue(os.path.exists(path))


if __name__ == "__main__":
    unittest.main()
