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
    lastFunction = "node_88f390_b5f42b"
    awaitFirstFrame()
    addTextChoice(0, { text = "New Game" }, {})
    activate()
    flow.waitFor("menu_closed")
end

-- The settings page: "Back To Main Menu" asks for the settings menus.
function node_88f390_b5f42b_ae2947()
    lastFunction = "node_88f390_b5f42b_ae2947"
    awaitFirstFrame()
    addTextChoice(0, { text = "Back To Main Menu" }, {})
    activate()
    flow.waitFor("menu_closed")
end
