// The reporter of this project's runs of web-platform-tests: every result,
// then the harness's end, posted to the end-to-end fake service as the
// other test pages report (/__report). The end is posted once the service
// has every result: a runner that has the end has them all.
(function () {
  "use strict";
  var posted = [];
  function post(data) {
    data.href = location.href;
    return fetch("/__report", { method: "POST", body: JSON.stringify(data), keepalive: true }).catch(function () {});
  }
  add_result_callback(function (test) {
    posted.push(post({ kind: "wpt-result", name: String(test.name), status: test.format_status(),
                       message: test.message === null || test.message === undefined ? null : String(test.message) }));
  });
  add_completion_callback(function (tests, harness) {
    Promise.all(posted).then(function () {
      post({ kind: "wpt-done", harness: harness.format_status ? harness.format_status() : String(harness.status),
             message: harness.message === null || harness.message === undefined ? null : String(harness.message),
             count: tests.length, results: posted.length });
    });
  });
})();
