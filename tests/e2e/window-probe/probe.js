// Runs inside the real desktop window (added by the preloaded probe library at document
// start, after the program's own start-up script and before the page's scripts). It looks at
// the page and reports through the "tandiProbe" channel; the window test judges the reports.
//   {kind: "ready", …}   the bridge and the system page as found; the ping button's place
//   {kind: "pinged", …}  after the test clicked that button with the real mouse
//   {kind: "saved", …}   a save dialog (asked for by a backend call) answered with a file name
//   {kind: "cancelled", …}  the same dialog closed with Escape
//   {kind: "error", …}   something did not appear in time
(function () {
  "use strict";
  if (window.top !== window) return;
  var channel = window.webkit.messageHandlers.tandiProbe;
  var send = function (message) {
    return channel.postMessage(JSON.stringify(message));
  };

  // What exists before any script of the page has run.
  var atStart = {
    bindings: typeof window.tandiBindings,
    getInfo: typeof (window.tandiBindings && window.tandiBindings.system &&
      window.tandiBindings.system.Service.GetInfo),
    eventsOn: typeof (window.tandiRuntime && window.tandiRuntime.EventsOn),
  };

  var sleep = function (ms) {
    return new Promise(function (resolve) { setTimeout(resolve, ms); });
  };
  async function until(what, test, ms) {
    var deadline = Date.now() + (ms || 20000);
    for (;;) {
      var value = test();
      if (value) return value;
      if (Date.now() > deadline) throw new Error("시간 초과: " + what);
      await sleep(100);
    }
  }
  function mainText() {
    var main = document.querySelector(".main");
    return main ? main.innerText : "";
  }
  function pingRows() {
    return Array.from(document.querySelectorAll(".event-topic")).filter(function (n) {
      return n.textContent === "system.ping";
    }).length;
  }

  async function run() {
    var ready = { kind: "ready", atStart: atStart, location: location.href };
    var service = window.tandiBindings.system.Service;

    // A call answered by the backend, and a bus event coming back through the bridge.
    ready.info = await service.GetInfo();
    var pinged = new Promise(function (resolve) {
      var off = window.tandiRuntime.EventsOn("tandi:event", function (event) {
        if (event && event.topic === "system.ping") {
          off();
          resolve(event);
        }
      });
    });
    ready.pingResult = await service.Ping("창 연결 테스트");
    ready.event = await Promise.race([pinged, sleep(10000).then(function () { return null; })]);
    try {
      await service.Ping();
      ready.rejection = null;
    } catch (err) {
      ready.rejection = { type: typeof err, text: String(err) };
    }

    // The page: the system page with the backend's figures.
    (await until("시스템 정보 메뉴", function () {
      return document.getElementById("nav-system");
    })).click();
    await until("시스템 정보 화면", function () {
      return mainText().indexOf("정상 연결") >= 0 && mainText().indexOf("12개") >= 0;
    });
    await document.fonts.ready;
    ready.fonts = Array.from(document.fonts).map(function (f) {
      return f.family.replace(/"/g, "") + ":" + f.status;
    });
    ready.systemPage = mainText();
    ready.storedTab = window.localStorage.getItem("tandi_active_tab");
    var button = document.getElementById("btn-ping").getBoundingClientRect();
    ready.button = {
      x: Math.round(button.left + button.width / 2),
      y: Math.round(button.top + button.height / 2),
    };
    var before = pingRows();
    await send(ready);

    // The test now clicks the button with the mouse: the line must come back.
    await until("마우스로 누른 이벤트 보내기의 system.ping 줄", function () {
      return pingRows() > before;
    }, 30000);
    await send({ kind: "pinged", rows: pingRows(), before: before, text: mainText() });

    // A service that asks for a native save dialog: the test answers it from outside.
    var excelio = window.tandiBindings.excelio.Service;
    await send({ kind: "saved", result: await excelio.DownloadTemplate() });
    await send({ kind: "cancelled", result: await excelio.DownloadTemplate() });
  }

  window.addEventListener("load", function () {
    run().catch(function (err) {
      send({ kind: "error", message: String(err && err.stack || err), text: mainText() });
    });
  });
})();
