# Drives the setup page in headless Chromium over the DevTools protocol on a pipe, as a person
# with a phone would: opens the page, picks a network, types the password, presses Connect and
# waits for the page's answer. Prints one JSON object with what the page showed.
#
#   python3 drive_setup_page.py URL NETWORK PASSWORD PROFILE_DIR
import fcntl
import json
import os
import select
import subprocess
import sys
import time

url, network, password, profile = sys.argv[1:5]
deadline = time.monotonic() + 100


class Browser:
    def __init__(self):
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        # The protocol runs on descriptors 3 (commands) and 4 (answers) of the browser.
        high_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
        high_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)

        def wire():
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        self.process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
             "--remote-debugging-pipe", "--user-data-dir=" + profile, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=wire, close_fds=False)
        for fd in (to_browser_r, from_browser_w, high_r, high_w):
            os.close(fd)
        self.out = to_browser_w
        self.inp = from_browser_r
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def _read_message(self):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("the browser did not answer in time")
            ready, _, _ = select.select([self.inp], [], [], left)
            if ready:
                chunk = os.read(self.inp, 65536)
                if not chunk:
                    raise EOFError("the browser closed the protocol pipe")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self.out, json.dumps(command).encode() + b"\0")
        while True:
            message = self._read_message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def wait_event(self, method):
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    return self.events.pop(i)
            self.events.append(self._read_message())

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


browser = Browser()
result = {}
try:
    target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    browser.send("Page.enable", session=session)
    browser.send("Runtime.enable", session=session)

    def evaluate(expression):
        answer = browser.send("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
        if "exceptionDetails" in answer:
            raise RuntimeError("script failed: " + json.dumps(answer["exceptionDetails"]))
        return answer["result"].get("value")

    browser.send("Page.navigate", {"url": url}, session)
    browser.wait_event("Page.loadEventFired")
    evaluate("window.__violations = []; document.addEventListener('securitypolicyviolation', "
             "function (e) { window.__violations.push(e.violatedDirective); });")
    result["title"] = evaluate("document.title")
    result["options"] = evaluate("Array.from(document.querySelectorAll('#network option')).map(o => o.textContent)")
    result["values"] = evaluate("Array.from(document.querySelectorAll('#network option')).map(o => o.value)")
    result["scripts"] = evaluate("document.scripts.length")
    result["images"] = evaluate("document.images.length")
    result["injected"] = evaluate("window.__injected === true")
    result["nameFieldHidden"] = evaluate("document.getElementById('other').hidden")

    # Pick the network from the list.
    evaluate("(function () { var s = document.getElementById('network'); s.value = %s; "
             "s.dispatchEvent(new Event('change')); })()" % json.dumps(network))
    result["nameFieldHiddenAfterPick"] = evaluate("document.getElementById('other').hidden")
    # Type the password key by key.
    evaluate("document.getElementById('password').focus()")
    for ch in password:
        browser.send("Input.dispatchKeyEvent", {"type": "char", "text": ch}, session)
    result["typed"] = evaluate("document.getElementById('password').value") == password
    # Press Connect.
    box = evaluate("(function () { var r = document.getElementById('connect').getBoundingClientRect(); "
                   "return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    for kind in ("mousePressed", "mouseReleased"):
        browser.send("Input.dispatchMouseEvent",
                     {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1}, session)
    status = ""
    while time.monotonic() < deadline:
        status = evaluate("document.getElementById('status').textContent")
        if status.startswith("Connecting to"):
            break
        time.sleep(0.1)
    result["status"] = status
    result["buttonDisabled"] = evaluate("document.getElementById('connect').disabled")
    result["violations"] = evaluate("window.__violations")
except Exception as error:
    result["error"] = str(error)
finally:
    browser.close()
print(json.dumps(result))
