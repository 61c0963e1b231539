-- Runs the story as one coroutine. A node function plays until it waits for a
-- signal; when it returns, the node it named in NEXT_FUNCTION follows.

local flow = {}

local story = nil
local awaited = nil

-- Plays one node function. The node that played before ends here: the
-- engine stamps this frame as the switch, so entering the next node frees
-- what only earlier nodes used (clips loaded ahead for a road not taken, the
-- last node's players). Every node is played through this.
function flow.play(node)
    deactivate()
    node()
end

local function run(firstNode)
    local node = firstNode
    while node do
        NEXT_FUNCTION = nil
        flow.play(node)
        node = NEXT_FUNCTION
    end
end

local function resume(...)
    local ok, message = coroutine.resume(story, ...)
    if not ok then
        story = nil
        error(message, 0)
    end
end

-- Leaves whatever node was playing and starts the story at the given node.
function flow.start(node)
    awaited = nil
    story = nil
    if type(node) ~= "function" then
        return
    end
    story = coroutine.create(run)
    resume(node)
end

-- Waits until one of the named signals arrives; gives its name and value.
function flow.waitFor(...)
    awaited = {}
    for _, name in ipairs({...}) do
        awaited[name] = true
    end
    return coroutine.yield()
end

function flow.deliver(name, value)
    if not story or coroutine.status(story) ~= "suspended" then
        return
    end
    if awaited and not awaited[name] then
        return
    end
    awaited = nil
    resume(name, value)
end

function flow.isRunning()
    return story ~= nil and coroutine.status(story) ~= "dead"
end

return flow
