(function () {
  "use strict";

  var STATES = ["covered", "partial", "uncovered", "unmeasurable"];

  function formatRelative(iso) {
    var then = Date.parse(iso);
    if (isNaN(then)) return "";
    var diff = (Date.now() - then) / 1000;
    if (diff < 45) return "just now";
    function phrase(n, word) { return n === 1 ? "1 " + word + " ago" : n + " " + word + "s ago"; }
    if (diff < 60 * 60) return phrase(Math.round(diff / 60), "minute");
    if (diff < 60 * 60 * 24) return phrase(Math.round(diff / 3600), "hour");
    if (diff < 60 * 60 * 24 * 30) return phrase(Math.round(diff / 86400), "day");
    if (diff < 60 * 60 * 24 * 365) return phrase(Math.round(diff / (86400 * 30)), "month");
    return phrase(Math.round(diff / (86400 * 365)), "year");
  }

  function decodeId(text) {
    try { return decodeURIComponent(text); } catch (e) { return text; }
  }

  document.addEventListener("DOMContentLoaded", function () {
    var body = document.body;

    // 1. Group deep link.
    var hash = window.location.hash || "";
    if (hash.indexOf("#group-") === 0) {
      var group = document.getElementById(decodeId(hash.slice(1)));
      if (group && group.tagName === "DETAILS") group.setAttribute("open", "");
    }

    // 2. Internal links and cell tooltips.
    var toggleAll = document.getElementById("toggle-all");
    var toggleText = document.getElementById("toggle-text");
    var toggleIcon = document.getElementById("toggle-icon");
    var rows = [];
    var groups = [];

    // Copies the content of `source` into the empty `target`, renaming the ids and links of block
    // `from` ("acc{n}-ref-", n being the block's number) to block `to`, with every section closed.
    function copyContent(target, source, from, to) {
      for (var n = source.firstChild; n; n = n.nextSibling) target.appendChild(n.cloneNode(true));
      var named = target.querySelectorAll("[id], a.ref-link, details[open]");
      for (var e = 0; e < named.length; e++) {
        var element = named[e];
        if (element.id.indexOf(from) === 0) element.id = to + element.id.slice(from.length);
        var href = element.getAttribute("href");
        if (href && href.indexOf("#" + from) === 0) element.setAttribute("href", "#" + to + href.slice(from.length + 1));
        if (element.tagName === "DETAILS") element.removeAttribute("open");
      }
    }

    // A schema block written empty (data-copy) reads like an earlier block of the page: it takes a
    // copy of that block's content when its operation opens.
    function fillCopiedBlocks(root) {
      var copies = root.querySelectorAll(".svb[data-copy]");
      for (var c = 0; c < copies.length; c++) {
        var copy = copies[c];
        var source = copy.firstChild ? null : document.getElementById(copy.getAttribute("data-copy"));
        if (source) copyContent(copy, source, "acc" + source.id.slice(3) + "-ref-", "acc" + copy.id.slice(3) + "-ref-");
      }
    }

    function openRefAncestors(element) {
      for (var node = element; node && node !== body; node = node.parentElement) {
        if (node.tagName === "DETAILS") node.setAttribute("open", "");
        if (node.classList && node.classList.contains("accordion")) {
          var box = node.querySelector("input[type='checkbox']");
          if (box) box.checked = true;
          fillCopiedBlocks(node);
        }
      }
    }

    document.addEventListener("click", function (event) {
      var link = event.target.closest ? event.target.closest(".ref-link, .dg-loc a.at") : null;
      if (!link) return;
      var href = link.getAttribute("href") || "";
      if (href.charAt(0) !== "#" || href.length < 2) return;
      var target = document.getElementById(decodeId(href.slice(1))) || document.getElementById(href.slice(1));
      if (!target) return;
      openRefAncestors(target);
      syncToggle();
    });

    // A Referenced Components entry written without its rows (data-copy) takes them from the first
    // entry of the same component when it is first opened.
    function fillCopiedComponent(details) {
      var content = details.querySelector(":scope > .ref-component-content[data-copy]");
      if (!content || content.firstChild) return;
      var source = document.getElementById(content.getAttribute("data-copy"));
      var rows = source ? source.querySelector(":scope > .ref-component-content") : null;
      var from = source ? /^acc\d+-ref-/.exec(source.id) : null;
      var to = /^acc\d+-ref-/.exec(details.id);
      if (rows && from && to) copyContent(content, rows, from[0], to[0]);
    }

    document.addEventListener("toggle", function (event) {
      var details = event.target;
      if (details.open && details.classList && details.classList.contains("ref-component")) fillCopiedComponent(details);
    }, true);

    document.addEventListener("mouseover", function (event) {
      var cell = event.target.closest ? event.target.closest(".sv-row .cell") : null;
      if (!cell || cell.hasAttribute("data-tip") || cell.classList.contains("empty")) return;
      var kind = cell.classList.contains("v") ? "Valid" : "Invalid";
      var tip = "";
      if (cell.classList.contains("hit")) {
        var n = parseInt(cell.textContent, 10);
        tip = kind + " hit - " + cell.textContent + (n === 1 ? " time" : " times");
      } else if (cell.classList.contains("miss")) {
        tip = kind + " never tested";
      } else if (cell.classList.contains("na")) {
        tip = kind + " not applicable for this keyword";
      }
      if (tip) cell.setAttribute("data-tip", tip);
    });

    // 3. Relative time.
    var stamps = document.querySelectorAll(".time[data-iso]");
    for (var t = 0; t < stamps.length; t++) {
      var rel = stamps[t].querySelector(".rel");
      if (rel) rel.textContent = formatRelative(stamps[t].getAttribute("data-iso"));
    }

    // 4. Rows and groups.
    var accordions = document.querySelectorAll(".accordion");
    for (var a = 0; a < accordions.length; a++) {
      var row = accordions[a];
      var searchEl = row.querySelector(".operation[data-search]");
      var record = {
        el: row,
        box: row.querySelector("input[type='checkbox']"),
        text: searchEl ? searchEl.getAttribute("data-search").toLowerCase() : ""
      };
      rows.push(record);
      if (record.box) {
        record.box.addEventListener("change", function (event) {
          if (event.target.checked) fillCopiedBlocks(event.target.parentElement);
          syncToggle();
        });
      }
    }
    var groupEls = document.querySelectorAll("details.group");
    for (var g = 0; g < groupEls.length; g++) {
      var members = [];
      for (var r = 0; r < rows.length; r++) {
        if (groupEls[g].contains(rows[r].el)) members.push(rows[r]);
      }
      groups.push({ el: groupEls[g], rows: members });
    }

    // 5. The default view.
    var chips = Array.prototype.slice.call(document.querySelectorAll(".filter-chip"));
    var defaults = chips.map(function (chip) { return chip.classList.contains("on"); });

    function setChip(chip, on) {
      chip.classList.toggle("on", on);
      chip.setAttribute("aria-pressed", on ? "true" : "false");
    }

    // 6. Filters from the address.
    var params = new URLSearchParams(window.location.search);
    if (params.has("filter")) {
      var wanted = params.get("filter").split(",").filter(function (piece) { return piece !== ""; });
      chips.forEach(function (chip) { setChip(chip, wanted.indexOf(chip.getAttribute("data-filter")) >= 0); });
    }

    function isAccordionVisible(record) {
      var el = record.el;
      if (el.hasAttribute("data-search-hide")) return false;
      var state = el.getAttribute("data-covered");
      if (STATES.indexOf(state) >= 0 && !body.hasAttribute("data-show-" + state)) return false;
      if (el.getAttribute("data-deprecated") === "true" && !body.hasAttribute("data-show-deprecated")) return false;
      return true;
    }

    function allExpanded() {
      var any = false;
      for (var i = 0; i < rows.length; i++) {
        if (!isAccordionVisible(rows[i]) || !rows[i].box) continue;
        any = true;
        if (!rows[i].box.checked) return false;
      }
      return any;
    }

    function syncToggle() {
      var expanded = allExpanded();
      if (toggleText) toggleText.textContent = expanded ? "Collapse all" : "Expand all";
      if (toggleIcon) toggleIcon.classList.toggle("rotated", expanded);
    }

    function updateGroupVisibility() {
      groups.forEach(function (group) {
        if (group.rows.some(isAccordionVisible)) {
          group.el.removeAttribute("data-empty");
        } else {
          group.el.setAttribute("data-empty", "");
        }
      });
      syncToggle();
    }

    function syncBody() {
      chips.forEach(function (chip) {
        var name = "data-show-" + chip.getAttribute("data-filter");
        if (chip.classList.contains("on")) {
          body.setAttribute(name, "");
        } else {
          body.removeAttribute(name);
        }
      });
    }

    function checkEmpty() {
      var box = document.getElementById("empty-state");
      if (!box) return;
      if (rows.length === 0 || rows.some(isAccordionVisible)) {
        box.style.display = "none";
        return;
      }
      box.style.display = "";
      var anyOn = chips.some(function (chip) { return chip.classList.contains("on"); });
      document.getElementById("empty-state-title").textContent = anyOn ? "No operations match" : "Nothing to show";
      document.getElementById("empty-state-msg").textContent = anyOn
        ? "Try clearing the search or enabling more filters."
        : "Turn on at least one filter to see operations.";
    }

    function persistURL() {
      var url = new URL(window.location.href);
      var isDefault = chips.every(function (chip, i) { return chip.classList.contains("on") === defaults[i]; });
      if (isDefault) {
        url.searchParams.delete("filter");
      } else {
        url.searchParams.set("filter", chips.filter(function (chip) { return chip.classList.contains("on"); })
          .map(function (chip) { return chip.getAttribute("data-filter"); }).join(","));
      }
      window.history.replaceState(null, "", url.toString());
    }

    var input = document.getElementById("search-input");
    var bar = input ? input.closest(".search-bar") : null;

    function applySearch() {
      var q = input ? input.value.trim().toLowerCase() : "";
      if (bar) bar.classList.toggle("has-value", q !== "");
      rows.forEach(function (record) {
        if (q === "" || record.text.indexOf(q) >= 0) {
          record.el.removeAttribute("data-search-hide");
        } else {
          record.el.setAttribute("data-search-hide", "");
        }
      });
      updateGroupVisibility();
      checkEmpty();
    }

    // 7. Handlers.
    syncBody();
    chips.forEach(function (chip) {
      chip.addEventListener("click", function () {
        setChip(chip, !chip.classList.contains("on"));
        syncBody();
        persistURL();
        updateGroupVisibility();
        checkEmpty();
      });
    });
    if (input) {
      var timer = null;
      input.addEventListener("input", function () {
        if (timer) clearTimeout(timer);
        timer = setTimeout(applySearch, 150);
      });
    }
    var clear = document.querySelector(".clear-btn");
    if (clear && input) {
      clear.addEventListener("click", function () {
        input.value = "";
        applySearch();
        input.focus();
      });
    }
    if (toggleAll) {
      toggleAll.addEventListener("click", function () {
        var expand = !allExpanded();
        rows.forEach(function (record) {
          if (!record.box) return;
          record.box.checked = expand;
          if (expand) fillCopiedBlocks(record.el);
        });
        syncToggle();
      });
    }
    applySearch();
  });
})();
