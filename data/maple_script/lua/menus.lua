-- The menu nodes of the film: the main menu and the settings page. Each shows
-- its menus and stays; the menus' own commands (a new game, continuing the
-- saved one, the settings, a language) leave the node through the engine.

local flow = require "flow"

-- The engine loads its menus after the story starts: a menu node waits for
-- the first frame before it shows them.
local function awaitFirstFrame()
    flow.waitFor("frame")
end

-- The main menu: "New Game" asks for the main menu, or the one that offers
-- to continue when a game is saved.
function node_88f390_b5f42b()
    debugmessage("Entered 'node_88f390_b5f42b'")
    lastFunction = "node_88f390_b5f42b"
    awaitFirstFrame()
    addTextChoice(0, { text = "New Game" }, {})
    activate()
    flow.waitFor("menu_closed")
end

-- The settings page: "Back To Main Menu" asks for the settings menus.
function node_88f390_b5f42b_ae2947()
    debugmessage("Entered 'node_88f390_b5f42b_ae2947'")
    lastFunction = "node_88f390_b5f42b_ae2947"
    awaitFirstFrame()
    addTextChoice(0, { text = "Back To Main Menu" }, {})
    activate()
    flow.waitFor("menu_closed")
end

-- The text-language pages of the settings page, menu nodes of their own: the
-- engine shows a page's languages, its cancel entry and the arrow to the other
-- page, and hands the node the arrow's pick as the selected choice. A
-- language or cancel brings the settings page back through the engine.
local NEXT_LANGUAGE_PAGE = 65535
local PREVIOUS_LANGUAGE_PAGE = 65536

local function languagePage(name, turn)
    debugmessage("Entered '" .. name .. "'")
    lastFunction = name
    awaitFirstFrame()
    activate()
    repeat
        flow.waitFor("frame")
    until getSelectedChoice() == turn
    -- The pick is taken: left selected, it would fade the next page's
    -- entries out as a choice made.
    clearChoices()
end

function node_lang_text_0()
    languagePage("node_lang_text_0", NEXT_LANGUAGE_PAGE)
    NEXT_FUNCTION = node_lang_text_1
end

function node_lang_text_1()
    languagePage("node_lang_text_1", PREVIOUS_LANGUAGE_PAGE)
    NEXT_FUNCTION = node_lang_text_0
end
