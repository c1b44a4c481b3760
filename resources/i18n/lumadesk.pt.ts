<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>AutoReconnectWidget</name>
    <message>
        <source>Network connection lost</source>
        <translation>Ligação de rede perdida</translation>
    </message>
    <message>
        <source>No connection...</source>
        <translation>Sem ligação...</translation>
    </message>
    <message>
        <source>Reconnect now</source>
        <translation>Restabelecer agora</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>A restabelecer a ligação...</translation>
    </message>
</context>
<context>
    <name>AutoUpdateWidget</name>
    <message>
        <source>New version available</source>
        <translation>Nova versão disponível</translation>
    </message>
    <message>
        <source>Download and Update</source>
        <translation>Transferir e atualizar</translation>
    </message>
    <message>
        <source>A new version of the application (%1) is ready to download.&lt;br/&gt;&lt;br/&gt;You must update now in order to continue using the application.</source>
        <translation>Está pronta a transferir uma nova versão da aplicação (%1).&lt;br/&gt;&lt;br/&gt;Tem de atualizar agora para continuar a utilizar a aplicação.</translation>
    </message>
    <message>
        <source>Exit application</source>
        <translation>Sair da aplicação</translation>
    </message>
    <message>
        <source>A new version of the application (%1) is ready to download.</source>
        <translation>Está pronta a transferir uma nova versão da aplicação (%1).</translation>
    </message>
    <message>
        <source>Remind me later</source>
        <translation>Lembrar mais tarde</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>A transferir...</translation>
    </message>
    <message>
        <source>Cancel download</source>
        <translation>Cancelar transferência</translation>
    </message>
</context>
<context>
    <name>AutoUpdateWidgetImpl</name>
    <message>
        <source>Download complete</source>
        <translation>Transferência concluída</translation>
    </message>
    <message>
        <source>A new version is ready to be installed</source>
        <translation>Está pronta a instalar uma nova versão</translation>
    </message>
    <message>
        <source>Launch installer</source>
        <translation>Iniciar o instalador</translation>
    </message>
    <message>
        <source>Download cancelled</source>
        <translation>Transferência cancelada</translation>
    </message>
    <message>
        <source>A mandatory update was cancelled</source>
        <translation>Foi cancelada uma atualização obrigatória</translation>
    </message>
    <message>
        <source>Exit application</source>
        <translation>Sair da aplicação</translation>
    </message>
    <message>
        <source>Click continue to resume sign in</source>
        <translation>Clique em continuar para retomar o início de sessão</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>A transferência falhou</translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation>ERRO</translation>
    </message>
    <message>
        <source>New version available</source>
        <translation>Nova versão disponível</translation>
    </message>
</context>
<context>
    <name>CallTransferWidget</name>
    <message>
        <source>Filter contacts by name or number</source>
        <translation>Filtrar contactos por nome ou número</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Transferir</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Active calls (%1)</source>
        <translation>Chamadas ativas (%1)</translation>
    </message>
    <message>
        <source>All contacts (%1)</source>
        <translation>Todos os contactos (%1)</translation>
    </message>
</context>
<context>
    <name>CallsListWidget</name>
    <message>
        <source>Call</source>
        <translation>Ligar</translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation>Editar contacto</translation>
    </message>
    <message>
        <source>Create contact</source>
        <translation>Criar contacto</translation>
    </message>
    <message>
        <source>Copy number</source>
        <translation>Copiar número</translation>
    </message>
    <message>
        <source>Search calls...</source>
        <translation>Pesquisar chamadas...</translation>
    </message>
    <message>
        <source>Show dialpad</source>
        <translation>Mostrar teclado</translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation>Correio de voz</translation>
    </message>
    <message>
        <source>Call voicemail (new messages waiting)</source>
        <translation>Ligar para o correio de voz (mensagens novas em espera)</translation>
    </message>
    <message>
        <source>Call voicemail</source>
        <translation>Ligar para o correio de voz</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>Captura das minhas chamadas</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>Captura de chamadas do grupo</translation>
    </message>
    <message>
        <source>All calls</source>
        <translation>Todas</translation>
    </message>
    <message>
        <source>Missed</source>
        <translation>Perdidas</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Recebidas</translation>
    </message>
    <message>
        <source>Outgoing</source>
        <translation>Efetuadas</translation>
    </message>
</context>
<context>
    <name>CallsModel</name>
    <message>
        <source>Calling...</source>
        <translation>A ligar...</translation>
    </message>
    <message>
        <source>Ringing...</source>
        <translation>A tocar...</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>A estabelecer ligação...</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Ativa</translation>
    </message>
    <message>
        <source>On hold</source>
        <translation>Em espera</translation>
    </message>
    <message>
        <source>Conference</source>
        <translation>Conferência</translation>
    </message>
    <message>
        <source>Conference on hold</source>
        <translation>Conferência em espera</translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation>A transferir</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Desligada</translation>
    </message>
</context>
<context>
    <name>ConfigurationWidget</name>
    <message>
        <source>General</source>
        <translation>Geral</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Histórico</translation>
    </message>
    <message>
        <source>Audio Setup</source>
        <translation>Configuração de áudio</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Conta</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Definições</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Press to cancel</source>
        <translation>Prima para cancelar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Press to save</source>
        <translation>Prima para guardar</translation>
    </message>
</context>
<context>
    <name>ContactEditorWidget</name>
    <message>
        <source>Click to choose picture:
 * Smaller than %L1MiB</source>
        <translation>Clique para escolher uma imagem:
 * Com menos de %L1MiB</translation>
    </message>
    <message>
        <source>First name</source>
        <translation>Nome próprio</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Apelido</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>Número de telefone</translation>
    </message>
    <message>
        <source>E.g.: +123456789</source>
        <translation>Ex.: +123456789</translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation>Editar contacto</translation>
    </message>
    <message>
        <source>Add contact</source>
        <translation>Adicionar contacto</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Adicionar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Select an image for the contact</source>
        <translation>Selecione uma imagem para o contacto</translation>
    </message>
    <message>
        <source>Images (*.jpg *.jpeg *.png)</source>
        <translation>Imagens (*.jpg *.jpeg *.png)</translation>
    </message>
    <message>
        <source>Selected image file is too big.
Please select a file smaller than %L1MiB</source>
        <translation>O ficheiro de imagem selecionado é demasiado grande.
Selecione um ficheiro com menos de %L1MiB</translation>
    </message>
    <message>
        <source>Failed to load selected file</source>
        <translation>Não foi possível carregar o ficheiro selecionado</translation>
    </message>
</context>
<context>
    <name>ContactSelectionModel</name>
    <message>
        <source>Invalid contact:</source>
        <translation>Contacto inválido:</translation>
    </message>
    <message>
        <source>must have at least one number or email address</source>
        <translation>tem de ter pelo menos um número ou endereço de email</translation>
    </message>
    <message>
        <source>invalid fixed number</source>
        <translation>número fixo inválido</translation>
    </message>
    <message>
        <source>invalid mobile number</source>
        <translation>número móvel inválido</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Nome próprio</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Apelido</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>Número de telefone</translation>
    </message>
</context>
<context>
    <name>CsvFinishPage</name>
    <message numerus="yes">
        <source>Saving %n contact(s)...</source>
        <translation>
            <numerusform>A guardar %n contacto...</numerusform>
            <numerusform>A guardar %n contactos...</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n contact(s) saved!</source>
        <translation>
            <numerusform>%n contacto guardado!</numerusform>
            <numerusform>%n contactos guardados!</numerusform>
        </translation>
    </message>
    <message>
        <source>Failed to save contacts</source>
        <translation>Não foi possível guardar os contactos</translation>
    </message>
</context>
<context>
    <name>CsvImportWidget</name>
    <message>
        <source>Import contacts...</source>
        <translation>Importar contactos...</translation>
    </message>
    <message>
        <source>&lt; &amp;Back</source>
        <translation>&lt; &amp;Anterior</translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation>&amp;Seguinte &gt;</translation>
    </message>
    <message>
        <source>&amp;Save contacts</source>
        <translation>&amp;Guardar contactos</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Concluído</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Save CSV example</source>
        <translation>Guardar exemplo de CSV</translation>
    </message>
</context>
<context>
    <name>ErrorLogController</name>
    <message>
        <source>An update is required. Install it, then sign in again.</source>
        <translation>É necessária uma atualização. Instale-a e inicie sessão de novo.</translation>
    </message>
    <message>
        <source>The directory server failed</source>
        <translation>O servidor de diretório falhou</translation>
    </message>
    <message>
        <source>The directory server's name could not be found</source>
        <translation>Não foi possível encontrar o nome do servidor de diretório</translation>
    </message>
    <message>
        <source>The server's domain could not be found</source>
        <translation>Não foi possível encontrar o domínio do servidor</translation>
    </message>
    <message>
        <source>The name server failed</source>
        <translation>O servidor de nomes falhou</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>Configuração inválida</translation>
    </message>
    <message>
        <source>The service is unavailable for now. Try again in a few minutes.</source>
        <translation>O serviço está indisponível de momento. Tente de novo dentro de alguns minutos.</translation>
    </message>
    <message>
        <source>The sign-in service is unavailable for now. Try again in a few minutes.</source>
        <translation>O serviço de início de sessão está indisponível de momento. Tente de novo dentro de alguns minutos.</translation>
    </message>
    <message>
        <source>This account is disabled. Ask your administrator to enable it.</source>
        <translation>Esta conta está desativada. Peça ao seu administrador que a ative.</translation>
    </message>
    <message>
        <source>Wrong credentials. Please verify your username and password.</source>
        <translation>Credenciais incorretas. Verifique o nome de utilizador e a palavra-passe.</translation>
    </message>
    <message>
        <source>The sign-in was refused. Check your username and password and try again.</source>
        <translation>O início de sessão foi recusado. Verifique o nome de utilizador e a palavra-passe e tente de novo.</translation>
    </message>
    <message>
        <source>An internal error stopped the sign-in. Try again.</source>
        <translation>Um erro interno impediu o início de sessão. Tente de novo.</translation>
    </message>
    <message>
        <source>The server cannot be reached. Check your network connection and try again.</source>
        <translation>Não é possível contactar o servidor. Verifique a ligação à rede e tente de novo.</translation>
    </message>
    <message>
        <source>The sign-in failed for an unknown reason. Try again later.</source>
        <translation>O início de sessão falhou por um motivo desconhecido. Tente de novo mais tarde.</translation>
    </message>
    <message>
        <source>Update is available</source>
        <translation>Está disponível uma atualização</translation>
    </message>
    <message>
        <source>Could not find the network adapter of the default route. Please check the network connection.</source>
        <translation>Não foi encontrada a interface de rede da rota predefinida. Verifique a ligação à rede.</translation>
    </message>
    <message>
        <source>The server's name could not be looked up. Check your network connection and try again.</source>
        <translation>Não foi possível encontrar o nome do servidor. Verifique a ligação à rede e tente de novo.</translation>
    </message>
    <message>
        <source>LOGIN_ERR_SERVICE_UNAVAILABLE</source>
        <translation>Não é possível contactar o serviço de início de sessão. Verifique a ligação à rede ou tente de novo dentro de alguns minutos.</translation>
    </message>
    <message>
        <source>LOGIN_ERR_INVALID_CREDENTIALS</source>
        <translation>Nome de utilizador ou palavra-passe errados. Verifique-os e inicie sessão de novo.</translation>
    </message>
    <message>
        <source>OPERATOR_ERR_INVALID_CONFIG</source>
        <translation>Não foi possível ler as definições do operador. Tente de novo mais tarde; se continuar a falhar, contacte o seu administrador.</translation>
    </message>
    <message>
        <source>The sign-in server's answer could not be read. Try again later.</source>
        <translation>Não foi possível ler a resposta do servidor de início de sessão. Tente de novo mais tarde.</translation>
    </message>
    <message>
        <source>Your password has expired. Change it with your operator and sign in again.</source>
        <translation>A sua palavra-passe expirou. Altere-a junto do seu operador e inicie sessão de novo.</translation>
    </message>
    <message>
        <source>This account cannot be used from a computer. Ask your administrator for an account that can.</source>
        <translation>Esta conta não pode ser usada num computador. Peça ao seu administrador uma conta que possa.</translation>
    </message>
    <message>
        <source>The account is locked. Ask your administrator to unlock it.</source>
        <translation>A conta está bloqueada. Peça ao seu administrador que a desbloqueie.</translation>
    </message>
    <message>
        <source>The sign-in server refused the sign-in. Try again later.</source>
        <translation>O servidor recusou o início de sessão. Tente de novo mais tarde.</translation>
    </message>
    <message>
        <source>An unexpected error occurred. Try again.</source>
        <translation>Ocorreu um erro inesperado. Tente de novo.</translation>
    </message>
    <message>
        <source>The folder %1 does not exist. Choose another folder and export again.</source>
        <translation>A pasta %1 não existe. Escolha outra pasta e exporte de novo.</translation>
    </message>
    <message>
        <source>The error log could not be written to a temporary file. Check that the disk has room and export again.</source>
        <translation>Não foi possível escrever o registo de erros num ficheiro temporário. Verifique se o disco tem espaço e exporte de novo.</translation>
    </message>
    <message>
        <source>The archive could not be saved in that folder. Choose a folder you can write to and export again.</source>
        <translation>Não foi possível guardar o arquivo nessa pasta. Escolha uma pasta onde possa escrever e exporte de novo.</translation>
    </message>
    <message>
        <source>The archive could not be written whole. Check that the disk has room and export again.</source>
        <translation>Não foi possível escrever o arquivo por inteiro. Verifique se o disco tem espaço e exporte de novo.</translation>
    </message>
</context>
<context>
    <name>ErrorLogModel</name>
    <message>
        <source>Failed to answer call</source>
        <translation>Não foi possível atender a chamada</translation>
    </message>
    <message>
        <source>Failed to start call</source>
        <translation>Não foi possível iniciar a chamada</translation>
    </message>
    <message>
        <source>Blind call transfer failed</source>
        <translation>A transferência direta da chamada falhou</translation>
    </message>
    <message>
        <source>Assisted call transfer failed</source>
        <translation>A transferência assistida da chamada falhou</translation>
    </message>
    <message>
        <source>Failed to activate queue monitoring</source>
        <translation>Não foi possível ativar a monitorização da fila</translation>
    </message>
    <message>
        <source>Failed to deactivate queue monitoring</source>
        <translation>Não foi possível desativar a monitorização da fila</translation>
    </message>
    <message>
        <source>Failed to hang up the call</source>
        <translation>Não foi possível desligar a chamada</translation>
    </message>
    <message>
        <source>Failed to resume call</source>
        <translation>Não foi possível retomar a chamada</translation>
    </message>
    <message>
        <source>Failed to hold call</source>
        <translation>Não foi possível pôr a chamada em espera</translation>
    </message>
    <message>
        <source>Failed to park call</source>
        <translation>Não foi possível estacionar a chamada</translation>
    </message>
    <message>
        <source>Start Conference failed</source>
        <translation>Não foi possível iniciar a conferência</translation>
    </message>
    <message>
        <source>Remove from Conference failed</source>
        <translation>Não foi possível retirar da conferência</translation>
    </message>
    <message>
        <source>Failed to start monitoring call</source>
        <translation>Não foi possível iniciar a monitorização da chamada</translation>
    </message>
    <message>
        <source>Failed to stop monitoring call</source>
        <translation>Não foi possível parar a monitorização da chamada</translation>
    </message>
    <message>
        <source>Failed to send call report</source>
        <translation>Não foi possível enviar o relatório da chamada</translation>
    </message>
    <message>
        <source>Failed to set speaker volume</source>
        <translation>Não foi possível definir o volume do altifalante</translation>
    </message>
    <message>
        <source>Failed to get speaker volume</source>
        <translation>Não foi possível obter o volume do altifalante</translation>
    </message>
    <message>
        <source>Failed to set speaker mute</source>
        <translation>Não foi possível silenciar o altifalante</translation>
    </message>
    <message>
        <source>Failed to set current speaker</source>
        <translation>Não foi possível definir o altifalante atual</translation>
    </message>
    <message>
        <source>Failed to get current speaker</source>
        <translation>Não foi possível obter o altifalante atual</translation>
    </message>
    <message>
        <source>Failed to get list of available speakers</source>
        <translation>Não foi possível obter a lista de altifalantes disponíveis</translation>
    </message>
    <message>
        <source>Failed to toggle state of speakers test</source>
        <translation>Não foi possível ligar ou desligar o teste dos altifalantes</translation>
    </message>
    <message>
        <source>Failed to set microphone volume</source>
        <translation>Não foi possível definir o volume do microfone</translation>
    </message>
    <message>
        <source>Failed to get microphone volume</source>
        <translation>Não foi possível obter o volume do microfone</translation>
    </message>
    <message>
        <source>Failed to set microphone mute</source>
        <translation>Não foi possível silenciar o microfone</translation>
    </message>
    <message>
        <source>Failed to set current microphone</source>
        <translation>Não foi possível definir o microfone atual</translation>
    </message>
    <message>
        <source>Failed to get current microphone</source>
        <translation>Não foi possível obter o microfone atual</translation>
    </message>
    <message>
        <source>Failed to get list of available microphones</source>
        <translation>Não foi possível obter a lista de microfones disponíveis</translation>
    </message>
    <message>
        <source>Failed to change audio devices loopback state</source>
        <translation>Não foi possível alterar o retorno de áudio entre os dispositivos</translation>
    </message>
    <message>
        <source>Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</source>
        <translation>Não foi possível ativar os auscultadores. Verifique se o Microsoft Lync ou o Plantronics Spokes estão em execução</translation>
    </message>
    <message>
        <source>Imported contacts from a CSV file</source>
        <translation>Contactos importados de um ficheiro CSV</translation>
    </message>
    <message>
        <source>Could not change or fetch DND/CFW features</source>
        <translation>Não foi possível alterar nem obter o estado de Não incomodar e Reencaminhamento</translation>
    </message>
    <message>
        <source>Failed to delete all history</source>
        <translation>Não foi possível apagar todo o histórico</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>proibido</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>não encontrado</translation>
    </message>
    <message>
        <source>operation timed out</source>
        <translation>tempo de espera esgotado</translation>
    </message>
    <message>
        <source>callee currently unavailable</source>
        <translation>destinatário indisponível de momento</translation>
    </message>
    <message>
        <source>callee is busy</source>
        <translation>destinatário ocupado</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>serviço indisponível</translation>
    </message>
    <message>
        <source>not enough bandwidth</source>
        <translation>largura de banda insuficiente</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Hoje</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Ontem</translation>
    </message>
    <message numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>Há %n dia</numerusform>
            <numerusform>Há %n dias</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %n contacts from a CSV file</source>
        <translation>
            <numerusform>%n contacto importado de um ficheiro CSV</numerusform>
            <numerusform>%n contactos importados de um ficheiro CSV</numerusform>
        </translation>
    </message>
    <message>
        <source>Reverted</source>
        <translation>Revertido</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Anular</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>Visto</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Novo</translation>
    </message>
    <message>
        <source>Date and Time</source>
        <translation>Data e hora</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>erro %1</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Erro desconhecido</translation>
    </message>
</context>
<context>
    <name>EulaPage</name>
    <message>
        <source>End-user License Agreement</source>
        <translation>Contrato de licença de utilizador final</translation>
    </message>
    <message>
        <source>Please read the following license agreement carefully</source>
        <translation>Leia atentamente o seguinte contrato de licença</translation>
    </message>
    <message>
        <source>I read and I accept the terms and conditions</source>
        <translation>Li e aceito os termos e condições</translation>
    </message>
    <message>
        <source>Error: No valid operator selected</source>
        <translation>Erro: não foi selecionado nenhum operador válido</translation>
    </message>
    <message>
        <source>Error: No valid EULA found.&lt;br/&gt;Please check your instalation</source>
        <translation>Erro: não foi encontrado nenhum contrato de licença válido.&lt;br/&gt;Verifique a instalação</translation>
    </message>
    <message>
        <source>Error: failed to read EULA '%1'</source>
        <translation>Erro: não foi possível ler o contrato de licença '%1'</translation>
    </message>
</context>
<context>
    <name>FirstRunWizard</name>
    <message>
        <source>&lt; &amp;Back</source>
        <translation>&lt; &amp;Anterior</translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation>&amp;Seguinte &gt;</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Concluir</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>General</source>
        <translation>Geral</translation>
    </message>
    <message>
        <source>Set up Kestrane Lumadesk basics.</source>
        <translation>Configure as opções básicas do Kestrane Lumadesk.</translation>
    </message>
    <message>
        <source>Select your preferred language:</source>
        <translation>Selecione o idioma preferido:</translation>
    </message>
    <message>
        <source>Choose the preferred language for the application</source>
        <translation>Escolha o idioma preferido para a aplicação</translation>
    </message>
    <message>
        <source>Choose your preferred font size:</source>
        <translation>Escolha o tamanho de letra preferido:</translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <source>No record</source>
        <translation>Não registar</translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 dia</translation>
    </message>
    <message>
        <source>1 week</source>
        <translation>1 semana</translation>
    </message>
    <message>
        <source>1 month</source>
        <translation>1 mês</translation>
    </message>
    <message>
        <source>3 months</source>
        <translation>3 meses</translation>
    </message>
    <message>
        <source>6 months</source>
        <translation>6 meses</translation>
    </message>
    <message>
        <source>1 year</source>
        <translation>1 ano</translation>
    </message>
    <message>
        <source>Show all records</source>
        <translation>Mostrar todos os registos</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Histórico</translation>
    </message>
    <message>
        <source>Control how your communications history is stored by the application.</source>
        <translation>Controle a forma como a aplicação guarda o histórico das suas comunicações.</translation>
    </message>
    <message>
        <source>Call history:</source>
        <translation>Histórico de chamadas:</translation>
    </message>
    <message>
        <source>Clear Call history</source>
        <translation>Limpar histórico de chamadas</translation>
    </message>
    <message>
        <source>Export history</source>
        <translation>Exportar histórico</translation>
    </message>
    <message>
        <source>Nothing to export: history is empty</source>
        <translation>Nada para exportar: o histórico está vazio</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Guardar ficheiro</translation>
    </message>
    <message>
        <source>Comma-Separated Values (*.csv)</source>
        <translation>Valores separados por vírgulas (*.csv)</translation>
    </message>
    <message>
        <source>History exported successfully</source>
        <translation>Histórico exportado com êxito</translation>
    </message>
    <message>
        <source>The history could not be saved in that folder. Choose a folder you can write to and export again.</source>
        <translation>Não foi possível guardar o histórico nessa pasta. Escolha uma pasta onde possa escrever e exporte de novo.</translation>
    </message>
    <message>
        <source>The history could not be written to the file. Check that the disk has room and export again.</source>
        <translation>Não foi possível escrever o histórico no ficheiro. Verifique se o disco tem espaço e exporte de novo.</translation>
    </message>
</context>
<context>
    <name>IntroPage</name>
    <message>
        <source>Kestrane Orbiline - Welcome</source>
        <translation>Kestrane Orbiline - Bem-vindo</translation>
    </message>
    <message>
        <source>Please configure the language and the operator</source>
        <translation>Configure o idioma e o operador</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>Operator:</source>
        <translation>Operador:</translation>
    </message>
    <message>
        <source>Selected language not available for selected Operator</source>
        <translation>O idioma selecionado não está disponível para o operador selecionado</translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message>
        <source>Immediate</source>
        <translation>Imediato</translation>
    </message>
    <message>
        <source>On no answer</source>
        <translation>Se não atender</translation>
    </message>
    <message>
        <source>On Busy</source>
        <translation>Se estiver ocupado</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contactos</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Chamadas</translation>
    </message>
    <message>
        <source>cfw</source>
        <translation>reenc</translation>
    </message>
    <message>
        <source>s4b</source>
        <translation>s4b</translation>
    </message>
    <message>
        <source>Error on Skype for Business integration.
Make sure Skype for Business is connected.</source>
        <translation>Erro na integração com o Skype for Business.
Verifique se o Skype for Business está ligado.</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Registo</translation>
    </message>
    <message>
        <source>Forwarding</source>
        <translation>Reencaminhamento</translation>
    </message>
    <message>
        <source>Calls Forward</source>
        <translation>Reencaminhamento de chamadas</translation>
    </message>
    <message>
        <source>DND: err</source>
        <translation>Não incomodar: erro</translation>
    </message>
    <message>
        <source>DND: on</source>
        <translation>Não incomodar: ativo</translation>
    </message>
    <message>
        <source>DND: off</source>
        <translation>Não incomodar: inativo</translation>
    </message>
    <message>
        <source>ACLI: %1</source>
        <translation>Número apresentado: %1</translation>
    </message>
    <message>
        <source>PC</source>
        <translation>PC</translation>
    </message>
    <message>
        <source>ACLI</source>
        <translation>Número apresentado</translation>
    </message>
    <message>
        <source>+%1 (Fixed)</source>
        <translation>+%1 (Fixo)</translation>
    </message>
    <message>
        <source>+%1 (Mobile)</source>
        <translation>+%1 (Móvel)</translation>
    </message>
    <message>
        <source>+%1 (Company)</source>
        <translation>+%1 (Empresa)</translation>
    </message>
    <message>
        <source>+%1 (Hunt Group)</source>
        <translation>+%1 (Grupo de atendimento)</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>Anónimo</translation>
    </message>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation>
            <numerusform>%n mensagem nova</numerusform>
            <numerusform>%n mensagens novas</numerusform>
        </translation>
    </message>
    <message>
        <source>no new messages</source>
        <translation>sem mensagens novas</translation>
    </message>
    <message>
        <source>Error log (%1)</source>
        <translation>Registo de erros (%1)</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desativado</translation>
    </message>
    <message>
        <source>Voicemail (%1)</source>
        <translation>Correio de voz (%1)</translation>
    </message>
    <message>
        <source>Fixed (%1)</source>
        <translation>Fixo (%1)</translation>
    </message>
    <message>
        <source>Mobile (%1)</source>
        <translation>Móvel (%1)</translation>
    </message>
    <message>
        <source>Other...</source>
        <translation>Outro...</translation>
    </message>
    <message numerus="yes">
        <source>%1 (after %n second(s))</source>
        <translation>
            <numerusform>%1 (após %n segundo)</numerusform>
            <numerusform>%1 (após %n segundos)</numerusform>
        </translation>
    </message>
    <message>
        <source>Calls Forwarding:</source>
        <translation>Reencaminhamento de chamadas:</translation>
    </message>
    <message>
        <source>Setup call forward</source>
        <translation>Configurar reencaminhamento</translation>
    </message>
</context>
<context>
    <name>LoggingWidget</name>
    <message>
        <source>Loading...</source>
        <translation>A carregar...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>A terminar...</translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>Setup credentials</source>
        <translation>Configurar credenciais</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Utilizador:</translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation>Introduza o nome de utilizador</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Palavra-passe:</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Introduza a palavra-passe</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Iniciar sessão</translation>
    </message>
    <message>
        <source>Press to login</source>
        <translation>Prima para iniciar sessão</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Terminar sessão</translation>
    </message>
    <message>
        <source>Press to sign out</source>
        <translation>Prima para terminar sessão</translation>
    </message>
    <message>
        <source>Sign in automatically</source>
        <translation>Iniciar sessão automaticamente</translation>
    </message>
    <message>
        <source>Check to sign in with these credentials whenever the application starts</source>
        <translation>Assinale para iniciar sessão com estas credenciais sempre que a aplicação for iniciada</translation>
    </message>
    <message>
        <source>Reset credentials</source>
        <translation>Repor credenciais</translation>
    </message>
    <message>
        <source>Check to reset your login credentials</source>
        <translation>Assinale para repor as suas credenciais de acesso</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</source>
        <translation>&lt;b&gt;Aviso:&lt;/b&gt;&lt;br/&gt;Esta opção repõe a configuração atual do telefone e ser-lhe-ão pedidas novas credenciais quando a aplicação reiniciar.</translation>
    </message>
    <message>
        <source>Signing out ends the calls in progress.</source>
        <translation>Terminar a sessão termina as chamadas em curso.</translation>
    </message>
    <message>
        <source>These calls will end: %1.</source>
        <translation>Estas chamadas vão terminar: %1.</translation>
    </message>
</context>
<context>
    <name>LumadeskWindow</name>
    <message>
        <source>Reload stylesheets</source>
        <translation>Recarregar folhas de estilo</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Abrir</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Definições</translation>
    </message>
    <message>
        <source>Export &amp;diagnostics data</source>
        <translation>Exportar dados de dia&amp;gnóstico</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>A&amp;cerca de</translation>
    </message>
    <message>
        <source>Simulate MWI</source>
        <translation>Simular mensagem em espera</translation>
    </message>
    <message>
        <source>Simulate calls</source>
        <translation>Simular chamadas</translation>
    </message>
    <message>
        <source>Do Not Disturb</source>
        <translation>Não incomodar</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Ativado</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desativado</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Sair</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Signed in, do not disturb</source>
        <translation>Sessão iniciada, não incomodar</translation>
    </message>
    <message>
        <source>Signed in</source>
        <translation>Sessão iniciada</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>A iniciar sessão...</translation>
    </message>
    <message>
        <source>Connection lost, reconnecting...</source>
        <translation>Ligação perdida, a restabelecer...</translation>
    </message>
    <message>
        <source>Not signed in</source>
        <translation>Sessão não iniciada</translation>
    </message>
    <message>
        <source>%1 - First login</source>
        <translation>%1 - Primeiro início de sessão</translation>
    </message>
    <message>
        <source>Click to open settings</source>
        <translation>Clique para abrir as definições</translation>
    </message>
    <message>
        <source>%1 - Welcome back</source>
        <translation>%1 - Bem-vindo de volta</translation>
    </message>
    <message>
        <source>Call failed</source>
        <translation>A chamada falhou</translation>
    </message>
    <message>
        <source>Could not start your call</source>
        <translation>Não foi possível iniciar a chamada</translation>
    </message>
    <message>
        <source>You must be logged in to make calls</source>
        <translation>Tem de iniciar sessão para fazer chamadas</translation>
    </message>
    <message>
        <source>Skype for Business disconnected</source>
        <translation>Skype for Business desligado</translation>
    </message>
    <message>
        <source>Some features will not be available</source>
        <translation>Algumas funcionalidades não estarão disponíveis</translation>
    </message>
    <message>
        <source>%1 cannot communicate with Skype for Business</source>
        <translation>O %1 não consegue comunicar com o Skype for Business</translation>
    </message>
    <message>
        <source>Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</source>
        <translation>Algumas funcionalidades não estarão disponíveis. Reinicie o %1 e o Skype for Business. Se o problema persistir, reinstale o Skype for Business.</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Ligação perdida</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>Selecione a pasta de destino</translation>
    </message>
    <message>
        <source>The diagnostics data could not be exported.</source>
        <translation>Não foi possível exportar os dados de diagnóstico.</translation>
    </message>
    <message>
        <source>The diagnostics data was exported to this file:</source>
        <translation>Os dados de diagnóstico foram exportados para este ficheiro:</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Soft phone and call-control desk for Orbiline business telephony.</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Versão %2&lt;p&gt;Telefone por software e consola de controlo de chamadas para a telefonia empresarial Orbiline.</translation>
    </message>
    <message>
        <source>Call not started</source>
        <translation>Chamada não iniciada</translation>
    </message>
    <message>
        <source>The number handed over holds control or direction characters, so it was not called. Check the number and call it from here.</source>
        <translation>O número recebido contém caracteres de controlo ou de direção, por isso não foi marcado. Verifique o número e ligue a partir daqui.</translation>
    </message>
    <message>
        <source>The number handed over holds characters that are not part of a phone number, so it was not called. Check the number and call it from here.</source>
        <translation>O número recebido contém caracteres que não fazem parte de um número de telefone, por isso não foi marcado. Verifique o número e ligue a partir daqui.</translation>
    </message>
    <message>
        <source>The application is about to exit.</source>
        <translation>A aplicação vai ser encerrada.</translation>
    </message>
    <message>
        <source>You won't be able to receive calls while the application is closed.</source>
        <translation>Não poderá receber chamadas enquanto a aplicação estiver fechada.</translation>
    </message>
    <message>
        <source>These calls will end: %1. You won't be able to receive calls while the application is closed.</source>
        <translation>Estas chamadas vão terminar: %1. Não poderá receber chamadas enquanto a aplicação estiver fechada.</translation>
    </message>
</context>
<context>
    <name>MakeCallWidget</name>
    <message>
        <source>Delete contact.</source>
        <translation>Apagar contacto.</translation>
    </message>
    <message>
        <source>Are you sure?
This operation cannot be undone!</source>
        <translation>Tem a certeza?
Esta operação não pode ser anulada!</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Ligar</translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation>Editar contacto</translation>
    </message>
    <message>
        <source>Delete contact</source>
        <translation>Apagar contacto</translation>
    </message>
    <message>
        <source>Add contact</source>
        <translation>Adicionar contacto</translation>
    </message>
    <message>
        <source>Copy number</source>
        <translation>Copiar número</translation>
    </message>
    <message>
        <source>Show/Hide dialpad</source>
        <translation>Mostrar/ocultar teclado</translation>
    </message>
    <message>
        <source>Search contacts...</source>
        <translation>Pesquisar contactos...</translation>
    </message>
    <message>
        <source>Contacts...</source>
        <translation>Contactos...</translation>
    </message>
    <message>
        <source>Import contacts from CSV</source>
        <translation>Importar contactos de CSV</translation>
    </message>
</context>
<context>
    <name>NoContactsWidget</name>
    <message>
        <source>No contacts found</source>
        <translation>Nenhum contacto encontrado</translation>
    </message>
    <message>
        <source>No contacts available</source>
        <translation>Nenhum contacto disponível</translation>
    </message>
    <message>
        <source>Press '+' to add.</source>
        <translation>Prima '+' para adicionar.</translation>
    </message>
    <message>
        <source>No valid contacts available</source>
        <translation>Nenhum contacto válido disponível</translation>
    </message>
    <message>
        <source>Use the search field to search for contacts.</source>
        <translation>Utilize o campo de pesquisa para procurar contactos.</translation>
    </message>
    <message>
        <source>Skype for Business is not connected</source>
        <translation>O Skype for Business não está ligado</translation>
    </message>
    <message>
        <source>Sign into Skype for Business to see your contacts.</source>
        <translation>Inicie sessão no Skype for Business para ver os seus contactos.</translation>
    </message>
</context>
<context>
    <name>NumpadWidget</name>
    <message>
        <source>Dial number</source>
        <translation>Marcar número</translation>
    </message>
    <message>
        <source>Enter number</source>
        <translation>Introduza o número</translation>
    </message>
</context>
<context>
    <name>PhoneNumberResolver</name>
    <message>
        <source>Private number</source>
        <translation>Número privado</translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation>Correio de voz</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>Captura das minhas chamadas</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>Captura de chamadas do grupo</translation>
    </message>
</context>
<context>
    <name>ProgramStart</name>
    <message>
        <source>The program could not start. Start it again; if it fails again, send its log to your administrator.</source>
        <translation>Não foi possível iniciar o programa. Inicie-o de novo; se voltar a falhar, envie o registo ao seu administrador.</translation>
    </message>
    <message>
        <source>Missing OpCo configuration</source>
        <translation>Não foi escolhido nenhum operador, por isso o programa termina. Inicie-o de novo e escolha o seu operador.</translation>
    </message>
</context>
<context>
    <name>QAbstractTableModel</name>
    <message>
        <source>Remote number</source>
        <translation>Número remoto</translation>
    </message>
    <message>
        <source>Duration (seconds)</source>
        <translation>Duração (segundos)</translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation>Data/hora</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Sim</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Não</translation>
    </message>
</context>
<context>
    <name>SelectContactsPage</name>
    <message>
        <source>Select All</source>
        <translation>Selecionar tudo</translation>
    </message>
    <message>
        <source>Deselect All</source>
        <translation>Desmarcar tudo</translation>
    </message>
    <message numerus="yes">
        <source>%n contacts selected</source>
        <translation>
            <numerusform>%n contacto selecionado</numerusform>
            <numerusform>%n contactos selecionados</numerusform>
        </translation>
    </message>
    <message>
        <source>Reading contacts: %1 of %2</source>
        <translation>A ler contactos: %1 de %2</translation>
    </message>
</context>
<context>
    <name>SelectCsvPage</name>
    <message>
        <source>Select a CSV file</source>
        <translation>Selecione um ficheiro CSV</translation>
    </message>
    <message>
        <source>Please select a file with up to %1 contacts.
An example of the supported format can be seen below.</source>
        <translation>Selecione um ficheiro com até %1 contactos.
Pode ver abaixo um exemplo do formato suportado.</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Procurar</translation>
    </message>
    <message>
        <source>First name</source>
        <translation>Nome próprio</translation>
    </message>
    <message>
        <source>Surname</source>
        <translation>Apelido</translation>
    </message>
    <message>
        <source>Phone Number</source>
        <translation>Número de telefone</translation>
    </message>
    <message>
        <source>John</source>
        <translation>João</translation>
    </message>
    <message>
        <source>Smith</source>
        <translation>Silva</translation>
    </message>
    <message>
        <source>Jane</source>
        <translation>Maria</translation>
    </message>
    <message>
        <source>Doe</source>
        <translation>Santos</translation>
    </message>
    <message>
        <source>Comma-Separated Values (*.csv)</source>
        <translation>Valores separados por vírgulas (*.csv)</translation>
    </message>
    <message numerus="yes">
        <source>A quote is not closed on %n line(s) of the file: %1. Correct the file and select it again.</source>
        <translation>
            <numerusform>Há uma aspa que não foi fechada em %n linha do ficheiro: %1. Corrija o ficheiro e selecione-o novamente.</numerusform>
            <numerusform>Há aspas que não foram fechadas em %n linhas do ficheiro: %1. Corrija o ficheiro e selecione-o novamente.</numerusform>
        </translation>
    </message>
    <message>
        <source>The file could not be read. Check that it is a CSV file you may read, and select it again.</source>
        <translation>Não foi possível ler o ficheiro. Verifique se é um ficheiro CSV que pode ler e selecione-o de novo.</translation>
    </message>
    <message>
        <source>The file has no column of names or numbers. Give its first line the column names of the example below and select it again.</source>
        <translation>O ficheiro não tem nenhuma coluna de nomes ou números. Dê à primeira linha os nomes das colunas do exemplo abaixo e selecione-o de novo.</translation>
    </message>
    <message>
        <source>The file holds no contacts. Select a file with at least one contact below its first line.</source>
        <translation>O ficheiro não tem contactos. Selecione um ficheiro com pelo menos um contacto abaixo da primeira linha.</translation>
    </message>
    <message>
        <source>The file holds more than %1 contacts. Split it into smaller files and import each of them.</source>
        <translation>O ficheiro tem mais de %1 contactos. Divida-o em ficheiros mais pequenos e importe cada um deles.</translation>
    </message>
    <message>
        <source>No file is selected. Select a CSV file first.</source>
        <translation>Não está selecionado nenhum ficheiro. Selecione primeiro um ficheiro CSV.</translation>
    </message>
    <message>
        <source>The contacts could not be read from the file. Select it again.</source>
        <translation>Não foi possível ler os contactos do ficheiro. Selecione-o de novo.</translation>
    </message>
    <message>
        <source>Save file</source>
        <translation>Guardar ficheiro</translation>
    </message>
</context>
<context>
    <name>SingleCallWidget</name>
    <message>
        <source>Answer</source>
        <translation>Atender</translation>
    </message>
    <message>
        <source>Hold</source>
        <translation>Reter</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Silenciar</translation>
    </message>
    <message>
        <source>More</source>
        <translation>Mais</translation>
    </message>
    <message>
        <source>Hang up</source>
        <translation>Desligar</translation>
    </message>
    <message>
        <source>Recall</source>
        <translation>Voltar a ligar</translation>
    </message>
    <message>
        <source>Answer call</source>
        <translation>Atender a chamada</translation>
    </message>
    <message>
        <source>Toggle hold</source>
        <translation>Pôr ou retirar de espera</translation>
    </message>
    <message>
        <source>Toggle microphone mute</source>
        <translation>Silenciar ou ativar o microfone</translation>
    </message>
    <message>
        <source>More options</source>
        <translation>Mais opções</translation>
    </message>
    <message>
        <source>Hangup</source>
        <translation>Desligar</translation>
    </message>
    <message>
        <source>You must be logged in to call back.</source>
        <translation>Tem de iniciar sessão para voltar a ligar.</translation>
    </message>
    <message>
        <source>The call could not be put on hold.</source>
        <translation>Não foi possível reter a chamada.</translation>
    </message>
    <message>
        <source>The call could not be taken off hold.</source>
        <translation>Não foi possível retomar a chamada.</translation>
    </message>
    <message>
        <source>The call back could not be started.</source>
        <translation>Não foi possível voltar a ligar.</translation>
    </message>
    <message>
        <source>call declined</source>
        <translation>chamada recusada</translation>
    </message>
</context>
<context>
    <name>SingleCallWidgetPrivate</name>
    <message>
        <source>Unknown</source>
        <translation>Desconhecido</translation>
    </message>
    <message numerus="yes">
        <source>%n Missed call(s)</source>
        <translation>
            <numerusform>%n chamada perdida</numerusform>
            <numerusform>%n chamadas perdidas</numerusform>
        </translation>
    </message>
    <message>
        <source>&amp;Show Dialpad</source>
        <translation>&amp;Mostrar teclado</translation>
    </message>
    <message>
        <source>&amp;Transfer</source>
        <translation>&amp;Transferir</translation>
    </message>
</context>
<context>
    <name>SoundSetupPage</name>
    <message>
        <source>Audio Setup</source>
        <translation>Configuração de áudio</translation>
    </message>
    <message>
        <source>Set up your sound devices</source>
        <translation>Configure os seus dispositivos de som</translation>
    </message>
    <message>
        <source>Ringtone for incoming calls:</source>
        <translation>Toque para chamadas recebidas:</translation>
    </message>
    <message>
        <source>The selected file for ringtone is %1</source>
        <translation>O ficheiro selecionado para o toque é %1</translation>
    </message>
    <message>
        <source>Press to select a file for ringtone</source>
        <translation>Prima para selecionar um ficheiro para o toque</translation>
    </message>
    <message>
        <source>Ring on all available speakers</source>
        <translation>Tocar em todos os altifalantes disponíveis</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Altifalante</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Mute speaker</source>
        <translation>Silenciar altifalante</translation>
    </message>
    <message>
        <source>Press to stop playing the selected file for ringtone</source>
        <translation>Prima para parar a reprodução do ficheiro selecionado para o toque</translation>
    </message>
    <message>
        <source>Press to play the selected file for ringtone</source>
        <translation>Prima para reproduzir o ficheiro selecionado para o toque</translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation>Microfone</translation>
    </message>
    <message>
        <source>Mute microphone</source>
        <translation>Silenciar microfone</translation>
    </message>
    <message>
        <source>No speaker was found. Connect one to hear calls and the ringtone.</source>
        <translation>Não foi encontrado nenhum altifalante. Ligue um para ouvir as chamadas e o toque.</translation>
    </message>
    <message>
        <source>No microphone was found. Connect one to be heard in calls.</source>
        <translation>Não foi encontrado nenhum microfone. Ligue um para ser ouvido nas chamadas.</translation>
    </message>
    <message>
        <source>"%1" cannot be read. Choose another file for the ringtone.</source>
        <translation>Não é possível ler «%1». Escolha outro ficheiro para o toque.</translation>
    </message>
    <message>
        <source>"%1" is not a WAV sound file. Choose a WAV file for the ringtone.</source>
        <translation>«%1» não é um ficheiro de som WAV. Escolha um ficheiro WAV para o toque.</translation>
    </message>
    <message>
        <source>"%1" is a WAV file in a form that cannot be played. Choose another WAV file for the ringtone.</source>
        <translation>«%1» é um ficheiro WAV num formato que não pode ser reproduzido. Escolha outro ficheiro WAV para o toque.</translation>
    </message>
    <message>
        <source>The selected file cannot be played in the application!</source>
        <translation>O ficheiro selecionado não pode ser reproduzido na aplicação!</translation>
    </message>
    <message>
        <source>Select Sound File</source>
        <translation>Selecione o ficheiro de som</translation>
    </message>
    <message>
        <source>Sound (*.wav)</source>
        <translation>Som (*.wav)</translation>
    </message>
</context>
</TS>
