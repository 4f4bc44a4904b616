/*
 * Supplies two texts for browsers: a constant script, handed out as a string copy, and a small
 * style sheet put together from rule objects on each call. For the sheet, a helper fills a rule
 * with the declarations both text styles share, the caller adds what only one style needs, and a
 * printer appends each finished rule to one output string. A rule must be complete before it is
 * printed, since printing only reads it. The script is not assembled from parts at run time, so a
 * change to it is a change to the literal itself.
 */
#include "contexts/browser_script.h"

#include <list>
#include <utility>

namespace {

// Function names and the flags are called from generated pages and from the
// answers of application handlers, so they must keep these names.
const char kDHTMLScript[] =
    "\n/* DHTML-Bibliothek, NarvoFrame 1.0 (v11)*/\n\n"
    R"js(var DHTML = false, DOM = false, MSIE4 = false, NS4 = false, OP = false, script_element=0, heads=0;

if (document.getElementById) {
  DHTML = true;
  DOM = true;
} else if (document.all) {
  DHTML = true;
  MSIE4 = true;
} else if (document.layers) {
  DHTML = true;
  NS4 = true;
}
if (window.opera) {
  OP = true;
}

function getElement(Mode, Identifier, ElementNumber) {
  var Element = false;
  var Which = String(Mode).toLowerCase();
  if (DOM) {
    if (Which == "id") {
      Element = document.getElementById(Identifier);
    } else if (Which == "name") {
      Element = document.getElementsByName(Identifier)[ElementNumber];
    } else if (Which == "tagname") {
      Element = document.getElementsByTagName(Identifier)[ElementNumber];
    }
  } else if (MSIE4) {
    if (Which == "id" || Which == "name") {
      Element = document.all(Identifier);
    } else if (Which == "tagname") {
      Element = document.all.tags(Identifier)[ElementNumber];
    }
  } else if (NS4) {
    if (Which == "id" || Which == "name") {
      Element = document[Identifier];
      if (!Element) {
        Element = document.anchors[Identifier];
      }
    } else if (Which == "layerindex") {
      Element = document.layers[Identifier];
    }
  }
  return Element ? Element : false;
}

function getAttribute(Mode, Identifier, ElementNumber, AttributeName) {
  var Element = getElement(Mode, Identifier, ElementNumber);
  if (!Element) {
    return false;
  }
  if (DOM || MSIE4) {
    return Element.getAttribute(AttributeName);
  }
  if (NS4 && Element[AttributeName]) {
    return Element[AttributeName];
  }
  return false;
}

function setAttribute(Mode, Identifier, ElementNumber, AttributeName, AttributeValue) {
  if (DOM || MSIE4) {
    getElement(Mode, Identifier, ElementNumber).setAttribute(AttributeName, AttributeValue);
  }
}

function getContent(Mode, Identifier, ElementNumber) {
  var Element = getElement(Mode, Identifier, ElementNumber);
  if (!Element) {
    return false;
  }
  if (DOM && Element.firstChild) {
    if (Element.firstChild.nodeType == 3) {
      return Element.firstChild.nodeValue;
    }
    return "";
  }
  if (MSIE4) {
    return Element.innerText;
  }
  return false;
}

function setContent(Mode, Identifier, ElementNumber, Text) {
  var Element = getElement(Mode, Identifier, ElementNumber);
  if (!Element) {
    return false;
  }
  if (DOM) {
    if (Element.firstChild) {
      Element.firstChild.nodeValue = Text;
      return true;
    }
    return;
  }
  if (MSIE4) {
    Element.innerText = Text;
    return true;
  }
  if (NS4) {
    Element.document.open();
    Element.document.write(Text);
    Element.document.close();
    return true;
  }
}

function LoadJavaScript(file_url) {
  if (!heads) {
    heads = document.getElementsByTagName("head");
  }
  // The page may have dropped the previous element itself; removing it again
  // would throw and end the caller's reload loop.
  if (script_element && script_element.parentNode == heads[0]) {
    heads[0].removeChild(script_element);
  }
  script_element = document.createElement("script");
  script_element.type = "text/javascript";
  script_element.src = file_url;
  heads[0].appendChild(script_element);
}

var narvo_object_to_drag = null;
var narvo_dragx = 0, narvo_dragy = 0;
var narvo_posx = 0, narvo_posy = 0;

function draginit() {
  document.onmousemove = narvo_drag;
  document.onmouseup = narvo_dragstop;
}

function narvo_start_drag(element) {
  narvo_object_to_drag = element;
  element.style.position = "absolute";
  narvo_dragx = narvo_posx - element.offsetLeft;
  narvo_dragy = narvo_posy - element.offsetTop;
}

function narvo_dragstop() {
  narvo_object_to_drag = null;
}

function narvo_drag(ereignis) {
  if (document.all) {
    narvo_posx = window.event.clientX;
    narvo_posy = window.event.clientY;
  } else {
    narvo_posx = ereignis.pageX;
    narvo_posy = ereignis.pageY;
  }
  if (narvo_object_to_drag != null) {
    narvo_object_to_drag.style.left = (narvo_posx - narvo_dragx) + "px";
    narvo_object_to_drag.style.top = (narvo_posy - narvo_dragy) + "px";
  }
}

draginit();
)js";

// Builds a rule with one selector and six declarations, of which only the colour varies between
// callers. A change to a size or spacing here therefore alters both styles of the sheet. Neither
// argument is checked: both reach the sheet as given.
TQCSSDeclarationBlock TextStyle(std::string selector, std::string colour) {
    TQCSSDeclarationBlock block;
    block.selectors.insert(std::move(selector));
    block.declarations["font-size"] = "110%";
    block.declarations["line-height"] = "140%";
    block.declarations["font-family"] = "Helvetica,Arial,sans-serif";
    block.declarations["letter-spacing"] = "0.1em";
    block.declarations["word-spacing"] = "0.3em";
    block.declarations["color"] = std::move(colour);
    return block;
}

// Appends the rule to what out already holds, so several rules can be printed into one string.
// Names and values are written without escaping: a value holding ";" or "}" would end its
// declaration or the rule early.
void Print(TQCSSDeclarationBlock const& block, std::string& out) {
    bool first = true;
    for (auto const& selector : block.selectors) {
        // The separator goes before each selector but the first, so none is left trailing: "a" and
        // "b" give "a , b". With no selectors the rule would begin with " {".
        if (!first)
            out += " , ";
        out += selector;
        first = false;
    }
    out += " {\n";
    // The map's order decides the lines: for the valid style "color:#6060FF;" comes first, then
    // font-family, font-size, letter-spacing, line-height and word-spacing.
    for (auto const& [name, value] : block.declarations)
        out += name + ":" + value + ";\n";
    out += "}\n\n";
}

} // namespace

std::string TQGetDHTML_JS() {
    // The string is built from a character array and ends at the first NUL, so the script must not
    // contain one.
    return kDHTMLScript;
}

std::string TQGetDHTML_CSS() {
    std::list<TQCSSDeclarationBlock> sheet;
    // The selector matches elements that carry both classes, as in class="narvo valid"; one with
    // "narvo" alone gets neither style.
    sheet.push_back(TextStyle("*.narvo.valid", "#6060FF"));
    sheet.push_back(TextStyle("*.narvo.invalid", "#606060"));
    // back() is the rule just pushed, so this line must stay after the invalid style and before
    // any further push_back, or another style would be struck through. TextStyle sets no
    // text-decoration, so this adds a seventh declaration, printed between line-height and
    // word-spacing.
    sheet.back().declarations["text-decoration"] = "line-through";

    std::string out;
    for (auto const& block : sheet) {
        Print(block, out);
        // Print already ends a rule with one blank line; this makes it two, after the last rule as
        // well.
        out += "\n";
    }
    return out;
}
