# A stand-in for the remote-view adapter: records every line it reads in "agent.log" beside
# itself and writes out every line that the test appends to "agent.say".
import os, select, sys

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "agent.args"), "a") as f:
    f.write(" ".join(sys.argv) + "\n")
say = os.path.join(here, "agent.say")
offset = 0
while True:
    ready, _, _ = select.select([sys.stdin], [], [], 0.02)
    if ready:
        chunk = os.read(sys.stdin.fileno(), 65536)
        if not chunk:
            break
        with open(os.path.join(here, "agent.log"), "ab") as f:
            f.write(chunk)
    if os.path.exists(say):
        with open(say) as f:
            f.seek(offset)
            text = f.read()
        if text.endswith("\n"):
            offset += len(text)
            for out in text.splitlines():
                if out == "EXIT":
                    sys.exit(0)
                sys.stdout.write(out + "\n")
                sys.stdout.flush()
