"""Start-up under collector stress: every safe point of start-up collects and moves every buffer."""
import tempfile

from support.driver import check, environment, finish, write_script, zem

with tempfile.TemporaryDirectory() as tmp:
    script = write_script(tmp, "empty.zem", "")
    r = zem([script], timeout=600, env=environment(ZEM_GC_STRESS="1", ZEM_GC_STRESS_BOOT="1"))
    check("start-up", r.returncode == 0, f"status {r.returncode}: {r.stderr.decode(errors='replace')[-2000:]}")
finish()
