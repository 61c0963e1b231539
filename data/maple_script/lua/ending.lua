-- The story's ending: after node_end has counted the finished game, the
-- ending node holds the last picture while the engine shows the coda over it,
-- unlocks the achievements the story earned and rolls the credits. The
-- credits' exit prompt leaves it (the engine shows the end survey or jumps to
-- the menus), so the node waits for nothing else.

local flow = require "flow"

local storyEnd = node_end

function node_end()
    storyEnd()
    NEXT_FUNCTION = node_a24c3e
end

function node_a24c3e()
    debugmessage("Entered 'node_a24c3e'")
    lastFunction = "node_a24c3e"
    playClip("s001/s001_0010_a.mp4", 0, 0, {})
    activate()
    flow.waitFor("credits_left")
end
