// Says where a scroll ended ("scrolled", {y}): when the engine fires
// scrollend, or, where it has none, once the position has stayed the same
// for two frames. A smooth scroll takes a while; a test waits for its end.
(function () {
  let watching = false;
  let said = null;
  function say() {
    if (said === scrollY) return;
    said = scrollY;
    fetch("/__report", { method: "POST", body: JSON.stringify({ kind: "scrolled", y: scrollY }), keepalive: true })
      .catch(function () {});
  }
  addEventListener("scrollend", say);
  addEventListener("scroll", function () {
    if (watching) return;
    watching = true;
    let last = scrollY;
    let still = 0;
    requestAnimationFrame(function frame() {
      still = scrollY === last ? still + 1 : 0;
      last = scrollY;
      if (still < 2) return requestAnimationFrame(frame);
      watching = false;
      say();
    });
  });
})();
