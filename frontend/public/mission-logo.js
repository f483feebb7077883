// Inside a frame, or asked with ?embed, the logo fills its host on a transparent background.
(function () {
  var embedded = false;
  try {
    embedded = window.self !== window.top;
  } catch (error) {
    embedded = true;
  }
  if (new URLSearchParams(window.location.search).has("embed")) embedded = true;
  document.documentElement.classList.toggle("embed", embedded);
})();
