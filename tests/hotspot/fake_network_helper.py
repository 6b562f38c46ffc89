# A stand-in for the privileged network helper, run by the fake `pkexec` with the helper's path
# as its argument. Appends every request (its standard input, one JSON line) to
# "helper.requests" beside itself, then answers as the helper does: a JSON reply line on
# standard output and exit status 0, or what "helper.json" beside itself says for the request's
# operation: {"<op>": {"exit": n, "stdout": text, "stderr": text, "hotspot": {...}}}.
# An answer's "hotspot" map becomes {"phase": "applied", "hotspot": map}, its "password" taken
# from the request unless the map names one.
import json
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
text = sys.stdin.read()
with open(os.path.join(here, "helper.requests"), "a") as f:
    f.write(text.replace("\n", " ") + "\n")
request = json.loads(text)
answers = {}
try:
    with open(os.path.join(here, "helper.json")) as f:
        answers = json.load(f)
except FileNotFoundError:
    pass
answer = answers.get(request.get("op"), {})
if "hotspot" in answer:
    hotspot = dict(answer["hotspot"])
    hotspot.setdefault("password", request.get("password", ""))
    sys.stdout.write("starting access point\n" + json.dumps({"phase": "applied", "hotspot": hotspot}) + "\n")
elif "stdout" in answer or "stderr" in answer:
    sys.stdout.write(answer.get("stdout", ""))
    sys.stderr.write(answer.get("stderr", ""))
else:
    sys.stdout.write(json.dumps({"phase": "applied", "detail": "Done"}) + "\n")
sys.exit(answer.get("exit", 0))
